#pragma once

// A scriptable stand-in for the device library, for dialog tests that need cases the
// simulated bus cannot make (no service, no enumerator) or want to watch releases.
//
//   auto& bus = kavra::test::FakeBus::get();
//   bus.reset();
//   bus.devices.push_back ({});                 // one device "Fake Device" with one range
//   ProgramDialog dialog (zip, properties);     // createRpc() hands out a FakeRpc
//   EXPECT_EQ (bus.events(), (std::vector<std::string> { ... }));
//
// Link kavra_fake_rpc, which also supplies createRpc().

#include "rpc/KavraRpc.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavra::test
{

struct FakeRange
{
    uint32_t start = 0x10000;
    uint32_t end = 0x20000;
    uint32_t kind = 1;
    std::string name = "Flash";
};

// One reply to a program state, played in order; past the end the device has nothing to report.
struct FakeStateReply
{
    bool ok = true;
    bool hasRecord = true;          // false: status 0, the caller's record stays as it was
    uint16_t progress = 0xFFFF;
    uint16_t delayMs = 0;
    uint32_t param = 0;
    std::string message;            // up to 64 bytes, no NUL added when it fills them
};

inline FakeStateReply stateRefused() { FakeStateReply r; r.ok = false; return r; }
inline FakeStateReply stateNothingToReport() { FakeStateReply r; r.hasRecord = false; return r; }
inline FakeStateReply stateReply (uint16_t progress, uint16_t delayMs = 0, uint32_t param = 0, std::string message = {})
{
    FakeStateReply r;
    r.progress = progress;
    r.delayMs = delayMs;
    r.param = param;
    r.message = std::move (message);
    return r;
}

struct FakeDeviceSetup
{
    uint16_t vendorID = 0x1209;
    uint16_t productID = 0x4B56;
    std::optional<std::string> productName = std::string ("Fake Device");
    std::optional<std::string> manufacturerName = std::string ("KAVRA");
    uint32_t probeReplyWords = 1;   // data words in the reply to 0x0F00
    bool hasProgrammer = true;
    uint32_t fragmentWordSize = 256;
    std::vector<FakeRange> ranges { FakeRange {} };
    std::vector<FakeStateReply> stateReplies;
};

// The devices the next enumeration finds, and a log of what the dialog did with them.
class FakeBus
{
public:
    static FakeBus& get();

    void reset();

    bool serviceAvailable = true;       // false: createRpc() returns null
    bool enumeratorAvailable = true;    // false: EnumerateCompatibleDevices returns null
    std::vector<FakeDeviceSetup> devices;

    // Events in order, for example "dev1 0F00", "dev1 getProgrammer", "dev1 state 1 param 0",
    // "release dev1", "release prog1", "release enum", "release rpc". Devices count from 1
    // in the order of each enumeration.
    std::vector<std::string> events() const;
    std::vector<std::string> eventsMatching (const std::string& prefix) const;
    void clearEvents();
    void log (std::string event);

    int liveObjects() const;            // counted objects created and not yet destroyed
    void objectCreated();
    void objectDestroyed();

private:
    mutable std::mutex lock;
    std::vector<std::string> eventLog;
    int live = 0;
};

} // namespace kavra::test
