#pragma once

// A device library whose one device accepts images and records what reaches it,
// for the worker and chain suites. Link kavra_recording_rpc, which supplies createRpc().
//
//   auto& bus = kavra::test::RecordingBus::get();
//   bus.reset ({ 256, { { 0x10000, 0x20000, 1 } } });
//   bus.onRequest = [] (const std::string& request) { return request != "end"; };   // refuse end
//   ProgramDialog dialog (zip, properties);
//   ... bus.requests() == { "state 1 0", "state 2 0", "state 3 10000", "begin 10000", "block 256 x4", ... }

#include "rpc/KavraRpc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kavra::test
{

// One reply to a polled request; past the end of a script the device has nothing to report.
struct PollReply
{
    bool hasRecord = true;          // false: status 0, the request's record comes back untouched
    uint16_t progress = 0xFFFF;
    uint16_t delayMs = 0;
    uint32_t param = 0;
    bool rejected = false;          // a status the protocol refuses: the call fails, the device stays usable
};

struct RangeSetup
{
    uint32_t start = 0x10000;
    uint32_t end = 0x20000;
    uint32_t kind = 1;
};

struct DeviceSetup
{
    uint32_t fragmentWordSize = 256;
    std::vector<RangeSetup> ranges { RangeSetup {} };
    std::vector<PollReply> finalizeReplies;
    std::vector<PollReply> verifyReplies;
    std::map<int, std::vector<PollReply>> stateReplies;   // by state number
};

class RecordingBus
{
public:
    static RecordingBus& get();

    // Forgets everything; the next enumeration finds one device made as setup describes.
    void reset (DeviceSetup setup);

    DeviceSetup setup;
    bool keepBytes = true;          // false: blocks are only counted (benchmarks)

    // Sees every request as it is logged, on the thread that makes it; false refuses it
    // (the transaction fails and the device is failed for good, as a transport error leaves it).
    std::function<bool (const std::string& request)> onRequest;

    // Requests in order: "state 3 10000", "begin 10000", "block 256 x4", "end",
    // "finalize ffff/50", "done", "verify ffff/50/0" (numbers in hex but fragment words and counts).
    std::vector<std::string> requests() const;
    std::vector<std::string> requestsStartingWith (const std::string& prefix) const;
    std::vector<uint8_t> bytesSentTo (uint32_t rangeStart) const;   // every block's bytes, in order
    bool hasFailed() const;
    uint64_t bytesReceived() const;

    // Used by the fake objects.
    bool request (const std::string& text);
    void recordBlock (uint32_t rangeStart, const void* data, size_t bytes);
    // The next scripted reply for "finalize", "verify" or a state number; false when the script has ended.
    bool nextReply (int script, PollReply& reply);
    static constexpr int finalizeScript = -1;
    static constexpr int verifyScript = -2;

private:
    mutable std::mutex lock;
    std::vector<std::string> log;
    std::map<uint32_t, std::vector<uint8_t>> sent;
    uint64_t received = 0;
    std::map<int, size_t> positions;
    bool failed = false;
};

} // namespace kavra::test
