// Transactions over the IOKit pipes, and the core's programming commands end to end.
#include "MacTransportTest.h"

#include <algorithm>
#include <numeric>

namespace
{
using Transaction = MacTransportTest;

// Takes the list by value, so any extra devices are released on return. It yields null when the
// list is empty, so callers can ASSERT on it.
DevicePtr onlyDevice (std::vector<DevicePtr> devices)
{
    EXPECT_EQ (devices.size(), 1u);
    return devices.empty() ? nullptr : std::move (devices[0]);
}

TEST_F (Transaction, StalledInPipeDoesNotStopTheRequest)
{
    usbsim::DeviceConfig config;
    // The simulated IN pipe starts out stalled.
    config.faults.inPipeStalled = true;
    auto simDevice = attach (config);
    auto device = onlyDevice (discover());
    ASSERT_NE (device, nullptr);

    iokitstandin::startRecording();
    const uint16_t data[] = { 0x1234 };
    EXPECT_TRUE (device->UsbTransact (0x0F00, data, sizeof (data), nullptr, 0, 0));
    EXPECT_TRUE (device->isValid());

    const auto calls = iokitstandin::recordedCalls();
    ASSERT_GE (calls.size(), 2u);
    // The pipe status is read first and the write follows, so the stall does not stop the request
    // from going out.
    EXPECT_EQ (calls[0], "Interface.GetPipeStatus");
    EXPECT_EQ (calls[1], "Interface.WritePipe");
    ASSERT_EQ (simDevice->journal().size(), 1u);
    // The journal stores the payload as 16-bit words, which here is the single word sent.
    EXPECT_EQ (simDevice->journal()[0].data, std::vector<uint16_t> { 0x1234 });
}

TEST_F (Transaction, UnplugDuringBulkPhaseFailsForGood)
{
    usbsim::DeviceConfig config;
    // The simulated device unplugs when the second data block arrives.
    config.faults.unplugAtBlock = 2;
    auto simDevice = attach (config);
    auto device = onlyDevice (discover());
    ASSERT_NE (device, nullptr);

    std::vector<uint8_t> blocks (4 * 512, 0x5A);
    // Four blocks of 512 bytes each follow the 0x1003 command.
    EXPECT_FALSE (device->UsbTransact (0x1003, nullptr, 0, blocks.data(), 512, 4));
    EXPECT_FALSE (device->isValid());
    ASSERT_EQ (simDevice->journal().size(), 1u);
    // Only the first block arrived before the unplug.
    EXPECT_EQ (simDevice->journal()[0].blocksReceived, 1u);

    iokitstandin::startRecording();
    EXPECT_FALSE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
    // Once a device has failed, a transaction returns false without making any IOKit call.
    EXPECT_TRUE (iokitstandin::recordedCalls().empty());  // no pipe is touched again

    // Releasing the failed device still gives its interface back.
    iokitstandin::startRecording();
    device.reset();
    const auto calls = iokitstandin::recordedCalls();
    EXPECT_EQ (countCalls (calls, "Interface.USBInterfaceClose"), 1);
    // Exactly one close and one release: the failed state does not skip giving the interface back,
    // and it is not given back twice.
    EXPECT_EQ (countCalls (calls, "Interface.Release"), 1);
}

TEST_F (Transaction, FailedReadMarksTheDeviceFailed)
{
    auto simDevice = attach();
    auto device = onlyDevice (discover());
    ASSERT_NE (device, nullptr);

    iokitstandin::failCall ("Interface.ReadPipe");
    EXPECT_FALSE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
    EXPECT_FALSE (device->isValid());
    // The second call is refused straight away, so the journal still holds only the first command.
    EXPECT_FALSE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ (simDevice->journal().size(), 1u);
}

// The way the dialog's worker programs one image, over the macOS transport.
struct ReplyForm
{
    const char* name;
    bool longReplies;      // every reply in the "St" form
    // The number of extra words that pad each long "St" reply.
    uint32_t padWords;     // makes the command list reply need a second read
};

void PrintTo (const ReplyForm& c, std::ostream* os)
{
    *os << c.name;
}


// Status 1 is the status under which a polled command copies the reply into the caller's record.
usbsim::PollReply progressReply (uint16_t progress, uint32_t param = 0)
{
    usbsim::PollReply reply;
    reply.status = 1;
    reply.progress = progress;
    reply.param = param;
    return reply;
}

class EndToEnd : public MacTransportTest, public ::testing::WithParamInterface<ReplyForm>
{
};

TEST_P (EndToEnd, ImageLandsInTheDeviceWordForWord)
{
    usbsim::DeviceConfig config;
    config.rpc.fragmentWordSize = 256;
    // Range addresses are given by their high 16 bits, so 0x0010 and 0x0012 become 0x00100000 and
    // 0x00120000, as checked below.
    config.rpc.ranges = { { 0x0000, 0x0001, 1, "FIRMWARE" }, { 0x0010, 0x0012, 2, "SOUNDS" } };
    // There are two finalize polls: the first reports 40 and the second 0xFFFF, and each is
    // checked after its own call.
    config.rpc.finalizeScript = { progressReply (40), progressReply (0xFFFF) };
    config.rpc.verifyScript = { progressReply (0xFFFF, 0x00C0FFEE) };
    config.faults.longStReplies = GetParam().longReplies;
    config.faults.stReplyPadWords = GetParam().padWords;
    auto simDevice = attach (config);

    Released<KavraRpc::Enumerator> enumerator (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    ASSERT_NE (enumerator, nullptr);
    DevicePtr device (enumerator->getDevice());
    ASSERT_NE (device, nullptr);

    Released<KavraRpc::KavraProgrammer> programmer (rpc->getProgrammer (device.get()));
    ASSERT_NE (programmer, nullptr);
    ASSERT_EQ (programmer->getNumRanges(), 2u);
    ASSERT_EQ (programmer->getFragmentWordSize(), 256u);
    const auto& range = *programmer->getRange (1);
    EXPECT_EQ (range.startAddress, 0x00100000u);
    EXPECT_EQ (range.endAddress, 0x00120000u);
    EXPECT_STREQ (range.name, "SOUNDS");

    // Three fragments of 256 words, numbered from 0x8000 up, so any misplaced word stands out.
    std::vector<uint16_t> image (3 * 256);
    std::iota (image.begin(), image.end(), (uint16_t) 0x8000);

    ASSERT_TRUE (range.programBegin (range.startAddress));
    // Two fragments are sent in one call and the third in another, so the second call must
    // continue where the first one stopped.
    ASSERT_TRUE (range.programBlock (image.data(), 256, 2));
    ASSERT_TRUE (range.programBlock (image.data() + 2 * 256, 256, 1));
    ASSERT_TRUE (range.programEnd());

    KavraRpc::KavraProgrammer::Finalize finalize { 0xFFFF, 50 };
    ASSERT_TRUE (range.programmingFinalize (finalize));
    EXPECT_EQ (finalize.progress, 40);
    ASSERT_TRUE (range.programmingFinalize (finalize));
    EXPECT_EQ (finalize.progress, 0xFFFF);
    ASSERT_TRUE (range.programmingDone());

    KavraRpc::KavraProgrammer::Verify verify { 0xFFFF, 50, 0 };
    ASSERT_TRUE (range.programmingVerify (verify));
    EXPECT_EQ (verify.param, 0x00C0FFEEu);
    EXPECT_TRUE (device->isValid());

    const auto written = simDevice->rangeWords (1);
    // The range spans 0x00120000 - 0x00100000 = 0x20000 addresses, and the test expects one word
    // per address.
    ASSERT_EQ (written.size(), 0x20000u);
    EXPECT_TRUE (std::equal (image.begin(), image.end(), written.begin()));
    // Words past the image, and all of range 0, must still read 0xFFFF, so nothing was written
    // outside the image.
    EXPECT_TRUE (std::all_of (written.begin() + (long) image.size(), written.end(),
                              [] (uint16_t word) { return word == 0xFFFF; }));
    const auto untouched = simDevice->rangeWords (0);
    EXPECT_TRUE (std::all_of (untouched.begin(), untouched.end(), [] (uint16_t word) { return word == 0xFFFF; }));
}

// The second and third forms use long replies, and the third also pads them by 1000 words so that
// the command list reply takes a second read.
INSTANTIATE_TEST_SUITE_P (Mac, EndToEnd,
                          ::testing::Values (ReplyForm { "ShortReplies", false, 0 },
                                             ReplyForm { "LongReplies", true, 0 },
                                             ReplyForm { "SecondRead", true, 1000 }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
