// Replies of simulated devices to the calls fuzz_rpc_reply makes, each read kept as
// the target reads it back (two bytes of length, then the bytes).

#include "Seeds.h"
#include "tests/rpc/RpcReplyWalk.h"
#include "tests/rpc/ScriptedDevice.h"
#include "usbsim/SimDevice.h"

#include <memory>

namespace kavra::fuzz
{
namespace
{
// Sends every pipe call to a simulated USB device and keeps a log of each successful read. The log
// has the read's length in two bytes, low byte first, then the bytes read. For example, a 300-byte
// read is logged as 0x2C 0x01 followed by the 300 bytes.
class RecordingDevice : public KavraRpcCore::UsbDevice_Core
{
public:
    // Interface 0 is opened here, so it is open before walkReplies makes its first pipe call.
    explicit RecordingDevice (const usbsim::DeviceConfig& config) : sim (std::make_shared<usbsim::Device> (config))
    {
        sim->openInterface (0);
    }

    std::vector<uint8_t> reads;

protected:
    // Drops whatever the simulated device still has queued on the in endpoint before the next
    // exchange.
    void prepareInPipe() override { sim->flushIn (inEndpoint); }
    bool writePipe (const void* bytes, uint32_t count) override
    {
        return sim->bulkOut (outEndpoint, static_cast<const uint8_t*> (bytes), count);
    }

    // A failed read cannot be written down: the seed ends there, as an exhausted input fails the read.
    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override
    {
        if (!sim->bulkIn (inEndpoint, static_cast<uint8_t*> (bytes), count, received))
            return false;
        // Only the low 16 bits of the received count are logged.
        reads.push_back ((uint8_t)received);
        reads.push_back ((uint8_t)(received >> 8));
        const auto* data = static_cast<const uint8_t*> (bytes);
        reads.insert (reads.end(), data, data + received);
        return true;
    }

private:
    static constexpr uint8_t inEndpoint = 0x81;
    static constexpr uint8_t outEndpoint = 0x02;
    std::shared_ptr<usbsim::Device> sim;
};

// Builds a device with the given layout and rangeCount ranges. Range i gets {2i+1, 2i+2, i % 20,
// "Range i"}, so i = 2 gives {5, 6, 2, "Range 2"}. The finalize, verify and restart-query scripts
// each get the same single poll reply, which is why later cases can index [0] in them.
usbsim::DeviceConfig programmable (uint16_t layout, int rangeCount)
{
    usbsim::DeviceConfig config;
    config.rpc.fragmentWordSize = 64;
    config.rpc.layout = layout;
    for (int i = 0; i < rangeCount; ++i)
        config.rpc.ranges.push_back (
            {(uint16_t)(2 * i + 1), (uint16_t)(2 * i + 2), (uint16_t)(i % 20), "Range " + std::to_string (i)});
    const usbsim::PollReply working{1, 40, 10, 0x12345678, "Working", -1};
    config.rpc.finalizeScript = {working};
    config.rpc.verifyScript = {working};
    config.rpc.programStateScripts[KavraRpc::KavraProgrammer::RestartQuery] = {working};
    return config;
}

// Each seed gets its own device and RPC object, so no state carries over from one recording into
// the next.
std::vector<uint8_t> record (const usbsim::DeviceConfig& config)
{
    RecordingDevice device (config);
    CoreOnlyRpc rpc;
    walkReplies (device, rpc);
    return device.reads;
}
} // namespace

void writeReplySeeds (SeedFolder& seeds)
{
    using usbsim::DeviceConfig;
    using Change = void (*) (DeviceConfig&);
    // Every case starts from programmable(1, 3). "many-ranges" replaces the whole config with one
    // that has 40 ranges. "status-2", "record-one-word-long" and "message-without-nul" change the
    // single scripted reply that programmable put in place.
    const std::pair<const char*, Change> cases[] = {
        {"layout-1", [] (DeviceConfig&) {}},
        {"layout-0", [] (DeviceConfig& c) { c.rpc.layout = 0; }},
        {"layout-2", [] (DeviceConfig& c) { c.rpc.layout = 2; }},
        {"no-ranges", [] (DeviceConfig& c) { c.rpc.ranges.clear(); }},
        {"many-ranges", [] (DeviceConfig& c) { c = programmable (1, 40); }},
        {"st-replies", [] (DeviceConfig& c) { c.faults.longStReplies = true; }},
        {"padded-command-list", [] (DeviceConfig& c) { c.faults.stReplyPadWords = 300; }},
        {"probe-without-data", [] (DeviceConfig& c) { c.rpc.probeDataWords = 0; }},
        {"probe-with-300-words", [] (DeviceConfig& c) { c.rpc.probeDataWords = 300; }},
        {"nothing-to-report",
         [] (DeviceConfig& c)
         {
             // Empties all three scripts, so the device has no poll reply to give for finalize,
             // verify or restart query.
             c.rpc.finalizeScript.clear();
             c.rpc.verifyScript.clear();
             c.rpc.programStateScripts.clear();
         }},
        {"status-2", [] (DeviceConfig& c) { c.rpc.finalizeScript[0].status = 2; }},
        {"record-one-word-long", [] (DeviceConfig& c) { c.rpc.verifyScript[0].dataWords = 5; }},
        // A message that fills its 64 bytes leaves no NUL in the record.
        {"message-without-nul", [] (DeviceConfig& c)
         { c.rpc.programStateScripts[KavraRpc::KavraProgrammer::RestartQuery][0].message = std::string (64, 'm'); }},
        {"short-reply", [] (DeviceConfig& c) { c.faults.shortReplyAt = 3; }},
        {"empty-reply", [] (DeviceConfig& c) { c.faults.emptyReplyAt = 3; }},
        {"bad-signature", [] (DeviceConfig& c) { c.faults.badSignatureAt = 3; }},
        {"wrong-data-words", [] (DeviceConfig& c) { c.faults.wrongDataWordsAt = 4; }},
    };

    for (const auto& [name, change] : cases)
    {
        auto config = programmable (1, 3);
        change (config);
        // These seeds are named without a file extension.
        seeds.add (name, record (config));
    }
}
} // namespace kavra::fuzz
