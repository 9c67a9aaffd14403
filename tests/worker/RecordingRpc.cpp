/*
 * Stands in for the KavraRpc service in tests. Each call on the device, programmer or range
 * becomes a text request logged in the singleton RecordingBus, whose onRequest callback decides
 * whether it succeeds. The first rejected request latches failed, after which every request fails
 * and the device reports itself invalid. Replies to state, finalize and verify polls come from
 * per-script lists in the bus's DeviceSetup, consumed in order; with none left, a poll succeeds
 * and leaves its record as sent. Programmed blocks are counted and, while keepBytes holds,
 * collected per range start for comparison.
 */
#include "RecordingRpc.h"

#include <atomic>
#include <cstdio>

namespace kavra::test
{

RecordingBus& RecordingBus::get()
{
    // Function-local static: built on first use and shared by every test and thread.
    static RecordingBus bus;
    return bus;
}

void RecordingBus::reset (DeviceSetup newSetup)
{
    std::lock_guard<std::mutex> guard (lock);
    setup = std::move (newSetup);
    // Positions are cleared as well, so every script replays from its first reply.
    keepBytes = true;
    onRequest = nullptr;
    log.clear();
    sent.clear();
    received = 0;
    positions.clear();
    failed = false;
}

std::vector<std::string> RecordingBus::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return log;
}

std::vector<std::string> RecordingBus::requestsStartingWith (const std::string& prefix) const
{
    std::vector<std::string> result;

    for (auto& r : requests())
        if (r.compare (0, prefix.size(), prefix) == 0)
            result.push_back (r);

    return result;
}

std::vector<uint8_t> RecordingBus::bytesSentTo (uint32_t rangeStart) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto found = sent.find (rangeStart);
    return found != sent.end() ? found->second : std::vector<uint8_t>();
}

uint64_t RecordingBus::bytesReceived() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received;
}

bool RecordingBus::hasFailed() const
{
    std::lock_guard<std::mutex> guard (lock);
    return failed;
}

bool RecordingBus::request (const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // Logged before the failed check, so requests made after a rejection still show in the
        // log.
        log.push_back (text);

        if (failed)
            return false;
    }

    // Called outside the lock, so the callback may read the bus itself without deadlocking on the
    // non-recursive mutex.
    if (onRequest == nullptr || onRequest (text))
        return true;

    std::lock_guard<std::mutex> guard (lock);
    // Stays set until reset clears it.
    failed = true;
    return false;
}

void RecordingBus::recordBlock (uint32_t rangeStart, const void* data, size_t bytes)
{
    std::lock_guard<std::mutex> guard (lock);
    // Counted even while bytes are not kept.
    received += bytes;

    if (! keepBytes)
        return;

    auto* first = static_cast<const uint8_t*> (data);
    // Blocks sent to the same range start are appended in arrival order.
    auto& target = sent[rangeStart];
    target.insert (target.end(), first, first + bytes);
}

bool RecordingBus::nextReply (int script, PollReply& reply)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto& replies = script == finalizeScript ? setup.finalizeReplies
                        : script == verifyScript   ? setup.verifyReplies
                                                   : setup.stateReplies[script];
    // Starts at zero on a script's first use and advances one reply per successful call.
    auto& position = positions[script];

    if (position >= replies.size())
        return false;

    reply = replies[position++];
    return true;
}

namespace
{
    // Lowercase hex without prefix: 0x10000 becomes "10000".
    std::string hex (uint32_t value)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%x", (unsigned) value);
        return text;
    }

    RecordingBus& bus() { return RecordingBus::get(); }

    class Device final : public KavraRpc::UsbDevice
    {
    public:
        uint16_t getVendorID() const override { return 0x1209; }
        uint16_t getProductID() const override { return 0x4B56; }
        uint16_t getDeviceReleaseNumber() const override { return 0x0100; }
        const char* getManufacturerName() const override { return "KAVRA"; }
        const char* getProductName() const override { return "Recording Device"; }
        const char* getSerialNumber() const override { return nullptr; }
        // The device reads as gone once any request has been rejected by the callback.
        bool isValid() const override { return ! bus().hasFailed(); }

        // Raw transactions carry no data; they only report whether the device is still valid.
        bool UsbTransact (uint16_t, const uint16_t*, uint32_t, const void*, uint32_t, uint32_t) override { return isValid(); }
        uint32_t getReplyWordCount() const override { return 0; }
        const uint16_t* getReply() const override { return nullptr; }
        uint16_t getReplyStatus() const override { return 0; }
    };

    class Programmer;

    class Range final : public KavraRpc::KavraProgrammer::RangeInfo
    {
    public:
        Range (const Programmer& ownerToUse, const RangeSetup& setup) : owner (ownerToUse)
        {
            startAddress = setup.start;
            endAddress = setup.end;
            kind = setup.kind;
        }

        bool programBegin (uint32_t wordAddress) const override { return bus().request ("begin " + hex (wordAddress)); }
        bool programEnd() const override { return bus().request ("end"); }
        bool programmingDone() const override { return bus().request ("done"); }
        uint32_t getFragmentWordSize() const override;

        bool programBlock (const void* data, uint32_t wordsPerBlock, uint32_t blockCount) const override
        {
            // A block size other than the programmer's fragment size fails without logging a
            // request.
            if (wordsPerBlock != getFragmentWordSize())
                return false;

            if (! bus().request ("block " + std::to_string (wordsPerBlock) + " x" + std::to_string (blockCount)))
                return false;

            // Words are two bytes: 32 words per block in 4 blocks record 256 bytes.
            bus().recordBlock (startAddress, data, (size_t) wordsPerBlock * 2 * blockCount);
            return true;
        }

        bool programmingFinalize (KavraRpc::KavraProgrammer::Finalize& record) const override
        {
            if (! bus().request ("finalize " + hex (record.progress) + "/" + hex (record.delayMs)))
                return false;

            PollReply reply;

            // No scripted reply left: the call succeeds with the record unchanged.
            if (! bus().nextReply (RecordingBus::finalizeScript, reply))
                return true;

            // A rejected reply fails the call but, unlike a rejection by onRequest, does not latch
            // failed.
            if (reply.hasRecord && ! reply.rejected)
                record = { reply.progress, reply.delayMs };

            return ! reply.rejected;
        }

        bool programmingVerify (KavraRpc::KavraProgrammer::Verify& record) const override
        {
            if (! bus().request ("verify " + hex (record.progress) + "/" + hex (record.delayMs) + "/" + hex (record.param)))
                return false;

            PollReply reply;

            if (! bus().nextReply (RecordingBus::verifyScript, reply))
                return true;

            if (reply.hasRecord && ! reply.rejected)
                record = { reply.progress, reply.delayMs, reply.param };

            return ! reply.rejected;
        }

        const Programmer& owner;
    };

    class Programmer final : public KavraRpc::KavraProgrammer
    {
    public:
        // Each Range copies start, end and kind from its RangeSetup and refers back to this
        // programmer for the fragment size.
        explicit Programmer (const DeviceSetup& setupToUse) : fragmentWordSize (setupToUse.fragmentWordSize)
        {
            ranges.reserve (setupToUse.ranges.size());

            for (auto& r : setupToUse.ranges)
                ranges.emplace_back (*this, r);
        }

        uint32_t getFragmentWordSize() const override { return fragmentWordSize; }
        uint32_t getNumRanges() const override { return (uint32_t) ranges.size(); }

        RangeInfo* getRange (int index) const override
        {
            // The real programmer has no bounds test: an index past the end is a caller's fault.
            if (index < 0 || (size_t) index >= ranges.size())
            {
                bus().request ("getRange out of bounds " + std::to_string (index));
                return nullptr;
            }

            // Points into ranges, which is never changed after construction, so the pointer stays
            // valid while the programmer lives.
            return const_cast<Range*> (&ranges[(size_t) index]);
        }

        bool programmingDone() const override { return bus().request ("done"); }

        bool programState (eProgramState state, ProgramState& record) const override
        {
            if (! bus().request ("state " + std::to_string ((int) state) + " " + hex (record.param)))
                return false;

            PollReply reply;

            // The state's number selects its reply script.
            if (! bus().nextReply ((int) state, reply))
                return true;

            if (reply.hasRecord && ! reply.rejected)
            {
                record.progress = reply.progress;
                record.delayMs = reply.delayMs;
                record.param = reply.param;
            }

            return ! reply.rejected;
        }

        const uint32_t fragmentWordSize;
        std::vector<Range> ranges;
    };

    uint32_t Range::getFragmentWordSize() const { return owner.getFragmentWordSize(); }

    class Enumerator final : public KavraRpc::Enumerator
    {
    public:
        KavraRpc::UsbDevice* getDevice() override { return new Device(); }
        // Sets done and returns false, so the enumeration holds exactly one device, valid until
        // next is called.
        bool next() override { return ! (done = true); }
        bool isValid() const override { return ! done; }

        bool done = false;
    };

    class Service final : public KavraRpc
    {
    public:
        Enumerator* EnumerateCompatibleDevices (uint16_t, uint16_t) override { return new kavra::test::Enumerator(); }
        // Ignores the device and copies the bus's setup at this moment; a later reset changes the
        // reply scripts this programmer reads but not its ranges or fragment size.
        KavraProgrammer* getProgrammer (UsbDevice*) override { return new Programmer (bus().setup); }
        // Atomic, so concurrent calls each get a distinct value: 1, 2, 3 and so on.
        double getTimeStamp() const override { return ++ticks; }

        mutable std::atomic<int> ticks { 0 };
    };
}

} // namespace kavra::test

KavraRpc* createRpc()
{
    return new kavra::test::Service();
}
