#pragma once

#include <cstdint>

// Base of every counted RPC object. The count is a plain integer: counts
// change on the message thread only.
class KavraRpcReferencedInstance
{
public:
    virtual ~KavraRpcReferencedInstance() = default;

    virtual void Reference() { ++refCount; }

    virtual void Release()
    {
        if (--refCount == 0)
            delete this;
    }

    int32_t getReferenceCount() const noexcept { return refCount; }

protected:
    KavraRpcReferencedInstance() = default;
    KavraRpcReferencedInstance (const KavraRpcReferencedInstance&) = delete;
    KavraRpcReferencedInstance& operator= (const KavraRpcReferencedInstance&) = delete;

private:
    int32_t refCount = 1;
};
