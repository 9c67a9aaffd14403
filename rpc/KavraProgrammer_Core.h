#pragma once

#include "KavraRpcCore.h"

#include <memory>

// The one programmer implementation: the fragment size and ranges a device
// reported, and the programming commands as operations on that device.
class KavraRpcCore::KavraProgrammer_Core : public KavraRpc::KavraProgrammer
{
public:
    class RangeInfo_Core : public KavraRpc::KavraProgrammer::RangeInfo
    {
    public:
        bool programBegin (uint32_t wordAddress) const override;
        bool programBlock (const void* data, uint32_t wordsPerBlock, uint32_t blockCount) const override;
        bool programEnd() const override;
        bool programmingDone() const override;
        bool programmingFinalize (Finalize& record) const override;
        bool programmingVerify (Verify& record) const override;
        uint32_t getFragmentWordSize() const override;

        const KavraProgrammer_Core* owner = nullptr;
    };

    uint32_t getFragmentWordSize() const override { return fragmentWordSize; }
    uint32_t getNumRanges() const override { return numRanges; }
    RangeInfo* getRange (int index) const override { return ranges.get() + index; }
    bool programmingDone() const override;
    bool programState (eProgramState state, ProgramState& record) const override;

private:
    friend class KavraRpcCore;

    // Made only by KavraRpcCore::getProgrammer; the device is borrowed.
    KavraProgrammer_Core (KavraRpc::UsbDevice* device, uint32_t fragmentWordSize, uint32_t numRanges);

    uint32_t fragmentWordSize = 0;
    uint32_t numRanges = 0;
    KavraRpc::UsbDevice* device = nullptr;
    std::unique_ptr<RangeInfo_Core[]> ranges;   // null when there are no ranges
};
