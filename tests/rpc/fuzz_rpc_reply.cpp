// Arbitrary reply bytes through the transaction frame, programmer discovery and
// the polled commands. Every read takes its bytes from the input: two bytes of
// length, then that many bytes; an exhausted input fails the read.

#include "RpcReplyWalk.h"
#include "ScriptedDevice.h"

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
        length = std::min ({length, left, (size_t)count});
        std::memcpy (bytes, input, length);
        input += length;
        left -= length;
        received = (uint32_t)length;
        return true;
    }

private:
    const uint8_t* input;
    size_t left;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* device = new FuzzedDevice (data, size);
    auto* rpc = new CoreOnlyRpc;
    kavra::fuzz::walkReplies (*device, *rpc);
    rpc->Release();
    device->Release();
    return 0;
}
