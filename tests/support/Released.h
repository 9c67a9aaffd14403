#pragma once

#include "rpc/KavraRpcReferencedInstance.h"

#include <memory>

// Holds one reference of an RPC object and gives it back with Release.
struct ReleaseReference
{
    void operator() (KavraRpcReferencedInstance* object) const
    {
        if (object != nullptr)
            object->Release();
    }
};

template <typename T>
using Released = std::unique_ptr<T, ReleaseReference>;
