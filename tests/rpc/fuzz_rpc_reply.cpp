// Arbitrary reply bytes through the transaction frame, programmer discovery and
// the polled commands. Every read takes its bytes from the input: two bytes of
// length, then that many bytes; an exhausted input fails the read.

#include "ScriptedDevice.h"
#include "rpc/KavraProgrammer_Core.h"

#include <cstddef>
#include <cstring>

namespace
{
class FuzzedDevice : public KavraRpcCore::UsbDevice_Core
{
public:
    FuzzedDevice (const uint8_t* bytes, size_t size) : input (bytes), left (size) {}

protected:
    void prepareInPipe() override {}
    bool writePipe (const void*, uint32_t) override { return true; }

    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override
    {
        received = 0;

        if (left < 2)
            return false;

        size_t length = input[0] | input[1] << 8;
        input += 2;
        left -= 2;
        length = std::min ({ length, left, (size_t) count });
        std::memcpy (bytes, input, length);
        input += length;
        left -= length;
        received = (uint32_t) length;
        return true;
    }

private:
    const uint8_t* input;
    size_t left;
};

volatile uint32_t sink;

void readReply (const KavraRpc::UsbDevice& device)
{
    const auto count = device.getReplyWordCount();
    const auto* words = device.getReply();
    uint32_t sum = device.getReplyStatus();

    for (uint32_t i = 0; i < count; ++i)
        sum += words[i];

    sink = sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* device = new FuzzedDevice (data, size);
    auto* rpc = new CoreOnlyRpc;

    if (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0))
        readReply (*device);

    if (auto* programmer = rpc->getProgrammer (device))
    {
        for (uint32_t i = 0; i < programmer->getNumRanges(); ++i)
            sink = (uint32_t) std::strlen (programmer->getRange ((int) i)->name) + programmer->getRange ((int) i)->endAddress;

        KavraRpc::KavraProgrammer::ProgramState state { 0xFFFF, 50, 0, {} };
        programmer->programState (KavraRpc::KavraProgrammer::RestartQuery, state);
        sink = state.param + (uint32_t) std::strlen (state.message);

        if (programmer->getNumRanges() > 0)
        {
            const auto* range = programmer->getRange (0);
            KavraRpc::KavraProgrammer::Finalize finalize { 0xFFFF, 50 };
            KavraRpc::KavraProgrammer::Verify verify { 0xFFFF, 50, 0 };
            range->programmingFinalize (finalize);
            range->programmingVerify (verify);
            sink = finalize.progress + verify.param;
        }

        programmer->Release();
    }

    readReply (*device);
    rpc->Release();
    device->Release();
    return 0;
}
