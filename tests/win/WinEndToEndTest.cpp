// The device library end to end over the Windows transport: discovery as the
// dialog does it, then one image programmed into a range of a simulated device.

#include "WinTransportFixture.h"

#include "rpc/KavraRpcProtocol.h"

#include <cstring>

namespace
{
using WinEndToEndTest = WinTransportTest;
using Programmer = KavraRpc::KavraProgrammer;

// Programs one image into a simulated device over the Windows transport, with both immediate and
// pending transfers. The device is set up with two ranges, 256-word fragments and scripted
// finalize and verify polls. It is found by probing every enumerated device as the dialog does,
// and the image goes into range 1 through begin, block, end, finalize, done and verify. Afterwards
// the range words are read back from the simulation and compared with the image byte for byte.
// Checks also cover the word after the image, the other range and the logged program-block
// command.
usbsim::PollReply progress (uint16_t percent)
{
    usbsim::PollReply reply;
    reply.progress = percent;
    return reply;
}

usbsim::DeviceConfig programmableDevice()
{
    usbsim::DeviceConfig config;
    config.rpc.fragmentWordSize = 256;
    config.rpc.ranges = { { 0x10, 0x12, 1, "FLASH" }, { 0x20, 0x21, 2, "SOUND" } };
    // Each script answers one poll with a progress value and the next with 0xFFFF, which
    // pollUntilFinished treats as finished.
    config.rpc.finalizeScript = { progress (40), progress (0xFFFF) };
    config.rpc.verifyScript = { progress (60), progress (0xFFFF) };
    return config;
}

// Probes every device as the dialog does and keeps the first one that has a programmer.
struct Discovered
{
    Released<KavraRpc::UsbDevice> device;
    Released<Programmer> programmer;
};

// Skips null devices and devices whose probe fails. The command list is asked for only when the
// probe reply holds at least one word.
Discovered discover (KavraRpc& rpc)
{
    Discovered found;
    Released<KavraRpc::Enumerator> devices (rpc.EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    for (; devices->isValid() && found.programmer == nullptr; devices->next())
    {
        Released<KavraRpc::UsbDevice> device (devices->getDevice());
        if (device == nullptr || ! device->UsbTransact (KavraRpcProtocol::cmdProbe, nullptr, 0, nullptr, 0, 0))
            continue;
        if (device->getReplyWordCount() >= 1)
            device->UsbTransact (KavraRpcProtocol::cmdCommandList, nullptr, 0, nullptr, 0, 0);

        // Only a device for which getProgrammer() returns a programmer is kept. Others are
        // released at the end of their step, and the loop stops at the first hit.
        found.programmer.reset (rpc.getProgrammer (device.get()));
        if (found.programmer != nullptr)
            found.device = std::move (device);
    }
    return found;
}

// Polls at most 10 times with one record that persists across polls. Returns false on the first
// failed poll or if progress never reaches 0xFFFF. With the scripts above, poll 1 reads 40 and
// poll 2 reads 0xFFFF, so it returns true.
template <typename Record, typename Poll>
bool pollUntilFinished (Poll poll)
{
    Record record {};
    for (int polls = 0; polls < 10; ++polls)
    {
        if (! poll (record))
            return false;
        if (record.progress == 0xFFFF)
            return true;
    }
    return false;
}

TEST_F (WinEndToEndTest, ProgrammedImageLandsInTheRangeByteForByte)
{
    constexpr uint32_t fragmentWords = 256, fragments = 3;
    // 256 words × 3 fragments × 2 bytes = 1536 bytes.
    std::vector<uint8_t> image (fragmentWords * fragments * 2);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7 + 3);

    for (const bool pending : { false, true })
    {
        SCOPED_TRACE (pending ? "pending transfers" : "immediate transfers");
        usbsim::Bus::instance().clear();
        auto simulated = addDevice (programmableDevice());
        win32standin::setTransfersPending (pending);

        auto rpc = service();
        ASSERT_NE (rpc, nullptr);
        auto found = discover (*rpc);
        ASSERT_NE (found.programmer, nullptr);
        ASSERT_EQ (found.programmer->getFragmentWordSize(), fragmentWords);
        ASSERT_EQ (found.programmer->getNumRanges(), 2u);

        const auto* range = found.programmer->getRange (1);
        EXPECT_EQ (range->startAddress, 0x200000u);
        EXPECT_EQ (range->kind, 2u);
        EXPECT_STREQ (range->name, "SOUND");

        EXPECT_TRUE (range->programBegin (range->startAddress));
        EXPECT_TRUE (range->programBlock (image.data(), fragmentWords, fragments));
        EXPECT_TRUE (range->programEnd());
        EXPECT_TRUE (pollUntilFinished<Programmer::Finalize> ([range] (auto& r) { return range->programmingFinalize (r); }));
        EXPECT_TRUE (range->programmingDone());
        EXPECT_TRUE (pollUntilFinished<Programmer::Verify> ([range] (auto& r) { return range->programmingVerify (r); }));
        EXPECT_TRUE (found.device->isValid());

        const auto words = simulated->rangeWords (1);
        ASSERT_GT (words.size(), image.size() / 2);
        std::vector<uint8_t> programmed;
        // Each 16-bit word gives its low byte first.
        for (size_t i = 0; i < image.size() / 2; ++i)
            programmed.insert (programmed.end(), { (uint8_t) words[i], (uint8_t) (words[i] >> 8) });
        EXPECT_EQ (programmed, image);
        // Word 768 is the first past the 1536-byte image and must still read 0xFFFF.
        EXPECT_EQ (words[image.size() / 2], 0xFFFF) << "nothing written past the image";
        EXPECT_EQ (simulated->rangeWords (0), std::vector<uint16_t> (0x20000, 0xFFFF)) << "other range untouched";

        bool sawBlocks = false;
        // sawBlocks reflects the last program-block entry in the journal, which must carry
        // 512-byte blocks, a count of 3 and all 3 received.
        for (const auto& entry : simulated->journal())
            if (entry.command == KavraRpcProtocol::cmdProgramBlock)
                sawBlocks = entry.blockBytes == fragmentWords * 2 && entry.blockCount == fragments
                         && entry.blocksReceived == fragments;
        EXPECT_TRUE (sawBlocks);
    }
}
} // namespace
