/*
 * Implements the scripted device library that the test header describes. FakeBus is one object for
 * the whole process: it holds the device setups, a mutex-guarded event log and a count of live
 * objects. createRpc hands out a FakeService. Its enumerator reads FakeBus::devices at each call,
 * and getDevice and getProgrammer build a FakeDevice and a FakeProgrammer from the entry at the
 * current position. Every object derives from Logged, which counts its creation and destruction on
 * the bus and logs "release <name>" before passing Release on to its base.
 */
#include "FakeRpc.h"
#include "ModalBoxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kavra::test
{

FakeBus& FakeBus::get()
{
    // A function-local static, so the bus is built on the first call and shared by every test in
    // the process.
    static FakeBus bus;
    return bus;
}

// Leaves the live-object count as it is, so objects still alive from earlier tests stay counted.
void FakeBus::reset()
{
    serviceAvailable = true;
    enumeratorAvailable = true;
    devices.clear();
    clearEvents();
}

std::vector<std::string> FakeBus::events() const
{
    std::lock_guard<std::mutex> guard (lock);
    return eventLog;
}

std::vector<std::string> FakeBus::eventsMatching (const std::string& prefix) const
{
    std::vector<std::string> result;

    // events() copies the log under the lock, so this loop filters a snapshot; an empty prefix
    // matches every event.
    for (auto& event : events())
        if (event.compare (0, prefix.size(), prefix) == 0)
            result.push_back (event);

    return result;
}

void FakeBus::clearEvents()
{
    std::lock_guard<std::mutex> guard (lock);
    eventLog.clear();
}

void FakeBus::log (std::string event)
{
    std::lock_guard<std::mutex> guard (lock);
    eventLog.push_back (std::move (event));
}

int FakeBus::liveObjects() const
{
    std::lock_guard<std::mutex> guard (lock);
    return live;
}

void FakeBus::objectCreated()
{
    std::lock_guard<std::mutex> guard (lock);
    ++live;
}

void FakeBus::objectDestroyed()
{
    std::lock_guard<std::mutex> guard (lock);
    --live;
}

namespace
{
    // Counts itself on the bus and logs its release.
    template <typename Base>
    class Logged : public Base
    {
    public:
        explicit Logged (std::string nameToLog) : name (std::move (nameToLog)) { FakeBus::get().objectCreated(); }
        ~Logged() override { FakeBus::get().objectDestroyed(); }

        void Release() override
        {
            FakeBus::get().log ("release " + name);
            Base::Release();
        }

        const std::string name;
    };

    // "%04X" pads to four uppercase hex digits, so 0x0F00 gives "0F00"; eight bytes hold that and
    // the NUL.
    std::string hex4 (uint16_t value)
    {
        char text[8];
        std::snprintf (text, sizeof (text), "%04X", (unsigned) value);
        return text;
    }

    class FakeDevice : public Logged<KavraRpc::UsbDevice>
    {
    public:
        // The number is the enumeration position plus one, so the first device is "dev1"; tag
        // keeps that name for the log.
        FakeDevice (const FakeDeviceSetup& setupToUse, int number)
            : Logged ("dev" + std::to_string (number)), setup (setupToUse), tag (name)
        {
        }

        uint16_t getVendorID() const override { return setup.vendorID; }
        uint16_t getProductID() const override { return setup.productID; }
        uint16_t getDeviceReleaseNumber() const override { return 0x0100; }
        const char* getManufacturerName() const override { return setup.manufacturerName ? setup.manufacturerName->c_str() : nullptr; }
        const char* getProductName() const override { return setup.productName ? setup.productName->c_str() : nullptr; }
        const char* getSerialNumber() const override { return nullptr; }
        bool isValid() const override { return true; }

        bool UsbTransact (uint16_t command, const uint16_t*, uint32_t, const void*, uint32_t, uint32_t) override
        {
            FakeBus::get().log (tag + " " + hex4 (command));
            // The probe command 0x0F00 gets probeReplyWords zero words, and any other command gets
            // two; with the default setup, 0x0F00 yields one word.
            reply.assign (command == 0x0F00 ? setup.probeReplyWords : 2u, 0);
            return true;
        }

        uint32_t getReplyWordCount() const override { return (uint32_t) reply.size(); }
        const uint16_t* getReply() const override { return reply.data(); }
        uint16_t getReplyStatus() const override { return 0; }

        const FakeDeviceSetup setup;
        const std::string tag;
        std::vector<uint16_t> reply;
    };

    class FakeRangeInfo final : public KavraRpc::KavraProgrammer::RangeInfo
    {
    public:
        bool programBegin (uint32_t) const override { return false; }
        bool programBlock (const void*, uint32_t, uint32_t) const override { return false; }
        bool programEnd() const override { return false; }
        bool programmingDone() const override { return false; }
        bool programmingFinalize (KavraRpc::KavraProgrammer::Finalize&) const override { return false; }
        bool programmingVerify (KavraRpc::KavraProgrammer::Verify&) const override { return false; }
        uint32_t getFragmentWordSize() const override { return 256; }
    };

    class FakeProgrammer : public Logged<KavraRpc::KavraProgrammer>
    {
    public:
        FakeProgrammer (const FakeDevice& device, int number)
            : Logged ("prog" + std::to_string (number)), setup (device.setup), tag (device.tag)
        {
            for (auto& r : setup.ranges)
            {
                auto& range = ranges.emplace_back();
                range.startAddress = r.start;
                range.endAddress = r.end;
                range.kind = r.kind;
                // Copies at most 12 bytes and pads a shorter name with NULs.
                std::strncpy (range.name, r.name.c_str(), 12);
            }
        }

        uint32_t getFragmentWordSize() const override { return setup.fragmentWordSize; }
        uint32_t getNumRanges() const override { return (uint32_t) ranges.size(); }
        // ranges.at throws std::out_of_range for an index outside the setup's ranges.
        RangeInfo* getRange (int index) const override { return const_cast<FakeRangeInfo*> (&ranges.at ((size_t) index)); }
        bool programmingDone() const override { return true; }

        bool programState (eProgramState state, ProgramState& record) const override
        {
            // Waiting first lets a ModalAnswerer read the progress bar before this call is logged
            // and the next reply is played.
            waitForProgressRead();
            FakeBus::get().log (tag + " state " + std::to_string ((int) state) + " param " + std::to_string (record.param));

            // Past the scripted replies the call succeeds and leaves the caller's record
            // untouched; nextReply is mutable because this method is const.
            if (nextReply >= setup.stateReplies.size())
                return true;

            const auto& reply = setup.stateReplies[nextReply++];

            if (! reply.ok)
                return false;

            if (reply.hasRecord)
            {
                record.progress = reply.progress;
                record.delayMs = reply.delayMs;
                record.param = reply.param;
                // The buffer is zeroed first, so a shorter message ends in NULs, while one that
                // fills the buffer has no terminating NUL.
                std::memset (record.message, 0, sizeof (record.message));
                std::memcpy (record.message, reply.message.data(), std::min (reply.message.size(), sizeof (record.message)));
            }

            return true;
        }

        const FakeDeviceSetup setup;
        const std::string tag;
        std::vector<FakeRangeInfo> ranges;
        mutable size_t nextReply = 0;
    };

    class FakeEnumerator : public Logged<KavraRpc::Enumerator>
    {
    public:
        FakeEnumerator() : Logged ("enum") {}

        KavraRpc::UsbDevice* getDevice() override
        {
            // Devices are numbered by position, index 0 becoming "dev1"; at() throws once the
            // enumeration has run past the end.
            return new FakeDevice (FakeBus::get().devices.at (index), (int) index + 1);
        }

        // next advances before it compares, so with two devices the index goes 0 to 1 (true), then
        // 1 to 2 (false); with no devices isValid is false from the start.
        bool next() override { return ++index < FakeBus::get().devices.size(); }
        bool isValid() const override { return index < FakeBus::get().devices.size(); }

        size_t index = 0;
    };

    class FakeService : public Logged<KavraRpc>
    {
    public:
        FakeService() : Logged ("rpc") {}

        Enumerator* EnumerateCompatibleDevices (uint16_t, uint16_t) override
        {
            return FakeBus::get().enumeratorAvailable ? new FakeEnumerator() : nullptr;
        }

        KavraProgrammer* getProgrammer (UsbDevice* device) override
        {
            // The cast relies on the device having come from FakeEnumerator.
            auto& fake = static_cast<FakeDevice&> (*device);
            FakeBus::get().log (fake.tag + " getProgrammer");

            if (! fake.setup.hasProgrammer)
                return nullptr;

            // substr(3) drops the "dev" prefix, so "dev2" gives the programmer "prog2".
            return new FakeProgrammer (fake, std::stoi (fake.tag.substr (3)));
        }

        double getTimeStamp() const override { return 0.0; }
    };
}

} // namespace kavra::test

KavraRpc* createRpc()
{
    auto& bus = kavra::test::FakeBus::get();
    // "createRpc" is logged even when no service is available and null is returned.
    bus.log ("createRpc");
    return bus.serviceAvailable ? new kavra::test::FakeService() : nullptr;
}
