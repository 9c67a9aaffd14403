/*
 * Runs the programmer API against a simulated device reached through a loopback connection,
 * checking both what the calls return and what the simulator logged in its journal or stored in
 * its ranges. The fixture's config can be changed before connect, which opens the loopback device
 * on a fresh simulator; discover adds a programmer, and program drives one range through begin,
 * block and end. The Faults suite injects one fault per table row into a fixed nine-step session
 * and checks which step breaks and whether the device stays usable.
 */
#include "tests/support/Released.h"
#include "ScriptedDevice.h"
#include "usbsim/LoopbackDevice.h"

#include <gtest/gtest.h>

#include <functional>

using Programmer = KavraRpc::KavraProgrammer;
using usbsim::DeviceConfig;
using usbsim::LoopbackDevice;
using usbsim::PollReply;

namespace
{
constexpr uint16_t fragmentWords = 64;

DeviceConfig programmableDevice()
{
    DeviceConfig config;
    config.rpc.fragmentWordSize = fragmentWords;
    config.rpc.layout = 1;
    // Range addresses are given as their upper 16 bits: the discovery test expects 0x0010 to come
    // back as start address 0x00100000.
    config.rpc.ranges = { { 0x0001, 0x0002, 1, "Firmware" }, { 0x0010, 0x0012, 4, "Sounds" } };
    return config;
}

// Deterministic per seed, so a failing image can be reproduced; each word is the top 16 bits of a
// 32-bit linear congruential state.
std::vector<uint16_t> imageWords (size_t count, uint16_t seed)
{
    std::vector<uint16_t> words (count);
    uint32_t x = seed;

    for (auto& w : words)
    {
        x = x * 1103515245u + 12345u;
        w = (uint16_t) (x >> 16);
    }

    return words;
}

class SimulatedProgramming : public ::testing::Test
{
protected:
    DeviceConfig config = programmableDevice();
    std::shared_ptr<usbsim::Device> sim;
    Released<LoopbackDevice> device;
    Released<CoreOnlyRpc> rpc { new CoreOnlyRpc };
    Released<Programmer> programmer;

    void connect()
    {
        // A new simulator per call gives each connection an empty journal.
        sim = std::make_shared<usbsim::Device> (config);
        device.reset (LoopbackDevice::open (sim));
        ASSERT_NE (device, nullptr);
    }

    void discover()
    {
        connect();
        programmer.reset (rpc->getProgrammer (device.get()));
        ASSERT_NE (programmer, nullptr);
    }

    std::vector<uint16_t> commands() const
    {
        std::vector<uint16_t> result;

        for (const auto& entry : sim->journal())
            result.push_back (entry.command);

        return result;
    }

    // Begin, whole fragments padded with 0xFFFF in calls of up to two blocks, end.
    bool program (const Programmer::RangeInfo& range, std::vector<uint16_t> image)
    {
        // Example: 337 words become 384, six fragments sent as three calls of two blocks; an empty
        // image sends only begin and end.
        image.resize ((image.size() + fragmentWords - 1) / fragmentWords * fragmentWords, 0xFFFF);

        if (! range.programBegin (range.startAddress))
            return false;

        for (size_t at = 0; at < image.size();)
        {
            // Never zero, since the image is a whole number of fragments; an odd fragment count
            // ends with a one-block call.
            const uint32_t blocks = std::min<uint32_t> (2, (uint32_t) ((image.size() - at) / fragmentWords));

            if (! range.programBlock (image.data() + at, fragmentWords, blocks))
                return false;

            at += blocks * fragmentWords;
        }

        return range.programEnd();
    }
};
} // namespace

TEST_F (SimulatedProgramming, DeviceIdentityComesFromItsDescriptors)
{
    config.vendorID = 0x1209;
    config.productID = 0x4B56;
    config.releaseNumber = 0x0310;
    config.iSerialNumber = 0;
    // Serial index 0 means no serial string, and the expected product name pins how the non-ASCII
    // last character is reported.
    config.strings = { { 1, u"KAVRA" }, { 2, u"Pad \u0141" } };
    connect();

    EXPECT_EQ (device->getVendorID(), 0x1209);
    EXPECT_EQ (device->getProductID(), 0x4B56);
    EXPECT_EQ (device->getDeviceReleaseNumber(), 0x0310);
    EXPECT_STREQ (device->getManufacturerName(), "KAVRA");
    EXPECT_STREQ (device->getProductName(), "Pad A");
    EXPECT_EQ (device->getSerialNumber(), nullptr);

    // While one handle holds interface 0, a second open fails; releasing the handle frees the
    // interface.
    EXPECT_EQ (LoopbackDevice::open (sim), nullptr) << "the interface is held exclusively";
    EXPECT_EQ (LoopbackDevice::open (sim, 1), nullptr) << "no such interface";
    device.reset();
    EXPECT_FALSE (sim->isInterfaceOpen (0));
}

TEST_F (SimulatedProgramming, DiscoveryReadsRangesInBothLayouts)
{
    for (uint16_t layout : { 0, 1 })
    {
        config.rpc.layout = layout;
        // Each round gets its own simulator through discover, so commands() sees only that round's
        // two discovery commands.
        discover();

        EXPECT_EQ (programmer->getFragmentWordSize(), fragmentWords);
        ASSERT_EQ (programmer->getNumRanges(), 2u);
        const auto* sounds = programmer->getRange (1);
        EXPECT_EQ (sounds->startAddress, 0x00100000u);
        EXPECT_EQ (sounds->endAddress, 0x00120000u);
        // Layout 0 carries no kind, so it reads as 0.
        EXPECT_EQ (sounds->kind, layout == 1 ? 4u : 0u);
        EXPECT_STREQ (sounds->name, "Sounds");
        EXPECT_EQ (commands(), (std::vector<uint16_t> { 0x0F01, 0x1000 }));
        EXPECT_EQ (sim->journal()[1].data, std::vector<uint16_t> { 1 });

        // Both are released before the next round opens a new simulator.
        programmer.reset();
        device.reset();
    }
}

TEST_F (SimulatedProgramming, LongRepliesNeedTheSecondRead)
{
    // The padding makes the discovery reply longer than one read, so the ranges arrive only if the
    // second read works.
    config.faults.stReplyPadWords = 400;
    config.faults.longStReplies = true;
    discover();
    EXPECT_EQ (programmer->getNumRanges(), 2u);
    EXPECT_TRUE (device->isValid());
}

TEST_F (SimulatedProgramming, ImageLandsWordForWord)
{
    discover();
    const auto* range = programmer->getRange (1);
    // 337 words: not a whole number of fragments, so the padding in program is exercised.
    const auto image = imageWords (5 * fragmentWords + 17, 7);

    ASSERT_TRUE (program (*range, image));

    const auto written = sim->rangeWords (1);
    ASSERT_EQ (written.size(), 0x20000u);
    EXPECT_TRUE (std::equal (image.begin(), image.end(), written.begin()));
    // Words past the image read 0xFFFF, both from the padding and from the part of the range never
    // written.
    EXPECT_TRUE (std::all_of (written.begin() + (long) image.size(), written.end(), [] (uint16_t w) { return w == 0xFFFF; }));
    EXPECT_EQ (sim->rangeWords (0), std::vector<uint16_t> (0x10000, 0xFFFF));

    const auto journal = sim->journal();
    // Two discovery commands, one begin, three block calls of up to two fragments, one end.
    ASSERT_EQ (journal.size(), 2u + 1u + 3u + 1u);
    EXPECT_EQ (journal[2].command, 0x1001);
    // The start address 0x00100000 is sent as two words, low half first.
    EXPECT_EQ (journal[2].data, (std::vector<uint16_t> { 0x0000, 0x0010 }));

    for (size_t i = 3; i < 6; ++i)
    {
        EXPECT_EQ (journal[i].command, 0x1003);
        EXPECT_EQ (journal[i].blockBytes, 2u * fragmentWords);
        // Each block call declares 128 bytes per block, and the simulator received every block it
        // announced.
        EXPECT_EQ (journal[i].blocksReceived, journal[i].blockCount);
    }

    EXPECT_EQ (journal[6].command, 0x1002);
}

TEST_F (SimulatedProgramming, FinaliseAndVerifyArePolledUntilFinished)
{
    // Each entry answers one poll; progress 0xFFFF marks the last one.
    config.rpc.finalizeScript = { { 1, 10, 5, 0, "", -1 }, { 1, 70, 5, 0, "", -1 }, { 1, 0xFFFF, 0, 0, "", -1 } };
    config.rpc.verifyScript = { { 1, 50, 2, 0, "", -1 }, { 1, 0xFFFF, 0, 0xCAFE0001, "", -1 } };
    discover();
    const auto* range = programmer->getRange (0);
    ASSERT_TRUE (program (*range, imageWords (fragmentWords, 1)));

    std::vector<uint16_t> finaliseProgress;
    Programmer::Finalize finalize { 0xFFFF, 50 };

    // Polls until progress reads 0xFFFF, collecting each value on the way.
    do
    {
        ASSERT_TRUE (range->programmingFinalize (finalize));
        finaliseProgress.push_back (finalize.progress);
    } while (finalize.progress != 0xFFFF);

    EXPECT_EQ (finaliseProgress, (std::vector<uint16_t> { 10, 70, 0xFFFF }));
    EXPECT_TRUE (range->programmingDone());

    Programmer::Verify verify { 0xFFFF, 50, 0 };
    ASSERT_TRUE (range->programmingVerify (verify));
    EXPECT_EQ (verify.progress, 50);
    EXPECT_EQ (verify.delayMs, 2);
    // The second poll reaches the script's final entry, which carries the result in param.
    ASSERT_TRUE (range->programmingVerify (verify));
    EXPECT_EQ (verify.progress, 0xFFFF);
    EXPECT_EQ (verify.param, 0xCAFE0001u);

    // Past the script: nothing to report, the record stays.
    ASSERT_TRUE (range->programmingVerify (verify));
    EXPECT_EQ (verify.param, 0xCAFE0001u);
}

TEST_F (SimulatedProgramming, ProgramStatesReachTheDevice)
{
    config.rpc.programStateScripts[6] = { { 1, 0xFFFF, 0, 0x00000001, "Please restart the device", -1 } };
    config.rpc.programStateScripts[2] = { { 1, 40, 10, 0, "Preparing", -1 }, { 1, 0xFFFF, 0, 0, "Ready", -1 } };
    discover();

    // Each state is repeated until progress reads 0xFFFF; state 2's script needs two calls, which
    // is why 2 appears twice in the simulator's log below.
    const std::pair<Programmer::eProgramState, uint32_t> sent[] = {
        { Programmer::DeviceSelected, 0 }, { Programmer::ProgrammingStart, 0 }, { Programmer::FileStart, 0x00100000 },
        { Programmer::FileDone, 0x00100000 }, { Programmer::AllFilesDone, 0 }, { Programmer::RestartQuery, 0 },
    };
    std::vector<std::string> messages;

    for (const auto& [state, param] : sent)
    {
        Programmer::ProgramState record { 0xFFFF, 50, param, {} };

        do
        {
            ASSERT_TRUE (programmer->programState (state, record)) << state;

            // Only non-empty messages are collected, so states without a script add nothing.
            if (record.message[0] != 0)
                messages.push_back (record.message);
        } while (record.progress != 0xFFFF);

        if (state == Programmer::RestartQuery)
        {
            EXPECT_EQ (record.param, 1u);
        }
    }

    EXPECT_EQ (messages, (std::vector<std::string> { "Preparing", "Ready", "Please restart the device" }));
    // The log follows the sent order as numbers 1 to 6, with ProgrammingStart repeated, and
    // records each parameter as sent.
    EXPECT_EQ (sim->programStates(), (std::vector<int> { 1, 2, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (sim->programStateParams(), (std::vector<uint32_t> { 0, 0, 0, 0x00100000, 0x00100000, 0, 0 }));
}

// Every fault runs into the same session; the table says which step it breaks and
// whether the device is failed for good afterwards.
struct FaultCase
{
    const char* name;
    std::function<void (usbsim::FaultConfig&)> inject;
    int failingStep;        // -1: the session runs through
    bool failedForGood;
};

class Faults : public SimulatedProgramming, public ::testing::WithParamInterface<FaultCase>
{
};

// Session steps: discovery is transactions 1 and 2, every later step one more; the block steps carry blocks 1-2 and 3-4.
enum Step { discovery, selectState, begin, blocks1, blocks2, end, finalise, done, verify, stepCount };

TEST_P (Faults, BreakTheirStepAndNothingElse)
{
    const auto& c = GetParam();
    // The fault is set before connect, so the simulator starts with it armed.
    c.inject (config.faults);
    // A single finished entry makes finalise report completion on its first call.
    config.rpc.finalizeScript = { { 1, 0xFFFF, 0, 0, "", -1 } };
    connect();

    // Four fragments: exactly the two block steps of two fragments each.
    const std::vector<uint16_t> image = imageWords (4 * fragmentWords, 3);
    Programmer::ProgramState state { 0xFFFF, 50, 0, {} };
    Programmer::Finalize finalize { 0xFFFF, 50 };
    Programmer::Verify verifyRecord { 0xFFFF, 50, 0 };
    const Programmer::RangeInfo* range = nullptr;

    // Each step assumes the ones before it succeeded; the loop stops at the first failure, so
    // later steps never see a null programmer or range.
    const std::function<bool()> steps[stepCount] = {
        [&] {
            programmer.reset (rpc->getProgrammer (device.get()));
            range = programmer != nullptr ? programmer->getRange (0) : nullptr;
            return range != nullptr;
        },
        [&] { return programmer->programState (Programmer::DeviceSelected, state); },
        [&] { return range->programBegin (range->startAddress); },
        [&] { return range->programBlock (image.data(), fragmentWords, 2); },
        [&] { return range->programBlock (image.data() + 2 * fragmentWords, fragmentWords, 2); },
        [&] { return range->programEnd(); },
        [&] { return range->programmingFinalize (finalize); },
        [&] { return range->programmingDone(); },
        [&] { return range->programmingVerify (verifyRecord); },
    };

    int failedAt = -1;

    for (int step = 0; step < stepCount && failedAt < 0; ++step)
        if (! steps[step]())
            failedAt = step;

    EXPECT_EQ (failedAt, c.failingStep);
    // In the table, failed writes, failed reads and unplugging fail the device for good, while
    // short, empty, wrongly signed or wrongly sized replies fail only their step.
    EXPECT_EQ (device->isValid(), ! c.failedForGood);

    if (failedAt < 0)
    {
        const auto written = sim->rangeWords (0);
        EXPECT_EQ (std::vector<uint16_t> (written.begin(), written.begin() + (long) image.size()), image);
        return;
    }

    if (c.failedForGood)
    {
        // Nothing reaches the device any more.
        const auto journalSize = sim->journal().size();
        // An unchanged journal size shows that neither a raw transaction nor discovery reached the
        // simulator.
        EXPECT_FALSE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
        EXPECT_FALSE (rpc->getProgrammer (device.get()));
        EXPECT_EQ (sim->journal().size(), journalSize);
    }
}

// Step numbers follow the transaction count: a request write failing at transaction 4 breaks
// begin, the third block write falls in blocks2, and a read failing at transaction 8 breaks
// finalise; with 300 padding words, the first transaction already needs a second read, so failing
// it breaks discovery.
INSTANTIATE_TEST_SUITE_P (
    Table, Faults,
    ::testing::Values (
        FaultCase { "None", [] (auto&) {}, -1, false },
        FaultCase { "RequestWrite", [] (auto& f) { f.failRequestWriteAt = 4; }, begin, true },
        FaultCase { "BlockWrite", [] (auto& f) { f.failBlockWriteAt = 3; }, blocks2, true },
        FaultCase { "FirstRead", [] (auto& f) { f.failFirstReadAt = 8; }, finalise, true },
        FaultCase { "SecondRead", [] (auto& f) { f.failSecondReadAt = 1; f.stReplyPadWords = 300; }, discovery, true },
        FaultCase { "UnplugAtTransaction", [] (auto& f) { f.unplugAtTransaction = 6; }, blocks2, true },
        FaultCase { "UnplugAtBlock", [] (auto& f) { f.unplugAtBlock = 2; }, blocks1, true },
        FaultCase { "ShortReply", [] (auto& f) { f.shortReplyAt = 2; }, discovery, false },
        FaultCase { "EmptyReply", [] (auto& f) { f.emptyReplyAt = 2; }, discovery, false },
        FaultCase { "BadSignature", [] (auto& f) { f.badSignatureAt = 2; }, discovery, false },
        FaultCase { "ShortStateReply", [] (auto& f) { f.shortReplyAt = 3; }, selectState, false },
        FaultCase { "WrongDataWords", [] (auto& f) { f.wrongDataWordsAt = 8; }, finalise, false },
        FaultCase { "LongReplies", [] (auto& f) { f.longStReplies = true; f.stReplyPadWords = 300; }, -1, false },
        FaultCase { "StalledInPipe", [] (auto& f) { f.inPipeStalled = true; }, -1, false }),
    [] (const auto& info) { return std::string (info.param.name); });
