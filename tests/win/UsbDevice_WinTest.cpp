// The Windows device: identity and strings from the descriptors, pipe
// discovery, overlapped transfers and the order in which handles are given up.

#include "WinTransportFixture.h"

#include "rpc/KavraRpcProtocol.h"

namespace win32standin
{
// Tests the Windows USB device object, with gtest equality and printing for PipeCall so that
// recorded pipe calls can be compared and shown. The cases cover identity and text taken from
// device and string descriptors, the choice of bulk pipes, the order in which handles are taken
// and given back, and identical results for pending and immediate transfers. They also check that
// one failed transfer makes the device fail every later transaction. Each case clears the bus,
// adds a configured simulated device and takes the first enumerated device from the service. The
// pipe call record is reset just before the transaction under test, so only that transaction's
// calls are counted.
bool operator== (const PipeCall& a, const PipeCall& b)
{
    return a.call == b.call && a.pipe == b.pipe;
}

// Lets gtest print a PipeCall as its call name followed by the pipe in hex. The pipe is cast to
// int so a UCHAR is not printed as a character.
void PrintTo (const PipeCall& call, std::ostream* out)
{
    *out << call.call << "(0x" << std::hex << (int) call.pipe << ")";
}
} // namespace win32standin

namespace
{
using UsbDevice_WinTest = WinTransportTest;
using win32standin::PipeCall;

constexpr uint16_t probe = KavraRpcProtocol::cmdProbe, commandList = KavraRpcProtocol::cmdCommandList;

TEST_F (UsbDevice_WinTest, IdentityAndStringsComeFromTheDescriptors)
{
    usbsim::DeviceConfig config;
    config.vendorID = 0x1234;
    config.productID = 0x5678;
    config.releaseNumber = 0x0203;
    config.iProduct = 0;          // no string
    config.iSerialNumber = 9;     // a string the device does not have
    addDevice (config);

    auto rpc = service();
    auto device = firstDevice (*rpc);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getVendorID(), 0x1234);
    EXPECT_EQ (device->getProductID(), 0x5678);
    EXPECT_EQ (device->getDeviceReleaseNumber(), 0x0203);
    EXPECT_EQ (textOf (device->getManufacturerName()), "KAVRA");
    EXPECT_EQ (device->getProductName(), nullptr);
    EXPECT_EQ (device->getSerialNumber(), nullptr);
    // A missing product or serial string does not make the device invalid.
    EXPECT_TRUE (device->isValid());
}

struct StringCase
{
    const char* name;
    std::vector<uint8_t> descriptor;
    const char* expected;   // null: no string
};

// Builds a string descriptor with bLength 255 and type 3, followed by 126 UTF-16 units of 'x' and
// one lone byte 'y': 2 + 252 + 1 = 255 bytes. Because 255 is odd, the last half unit is dropped,
// which leaves 126 x's.
std::vector<uint8_t> longestString()
{
    std::vector<uint8_t> bytes { 255, 3 };
    for (int i = 0; i < 126; ++i)
        bytes.insert (bytes.end(), { 'x', 0 });
    bytes.push_back ('y');
    return bytes;
}

// Worked examples: bLength 7 gives (7 - 2) / 2 = 2 units, "AB", and the 'C' is dropped. The unit
// 0x0141 keeps only 0x41, so "Ab" results. bLength 10 with only 6 bytes arriving still yields the
// two units that arrived. A bLength below 3, a single byte, or a type other than 3 gives no string
// at all.
const StringCase stringCases[] = {
    { "bLength 2: no text", { 2, 3 }, nullptr },
    { "bLength 1", { 1, 3, 'A', 0 }, nullptr },
    { "only one byte arrives", { 8 }, nullptr },
    { "odd bLength drops the half unit", { 7, 3, 'A', 0, 'B', 0, 'C' }, "AB" },
    { "not a string descriptor", { 8, 4, 'A', 0, 'B', 0, 'C', 0 }, nullptr },
    { "a unit above 0xFF keeps its low byte", { 6, 3, 0x41, 0x01, 'b', 0 }, "Ab" },
    { "bLength claims more than arrived", { 10, 3, 'A', 0, 'B', 0 }, "AB" },
    { "the longest descriptor", longestString(), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" },
};

TEST_F (UsbDevice_WinTest, StringDescriptorsBecomeEightBitTexts)
{
    addDevice();
    auto rpc = service();

    for (const auto& c : stringCases)
    {
        SCOPED_TRACE (c.name);
        // Only string 1, which the manufacturer name reads, is replaced. The product name must
        // therefore stay "KAVRA Sim".
        win32standin::setDescriptorOverride (USB_STRING_DESCRIPTOR_TYPE, 1, c.descriptor);
        auto device = firstDevice (*rpc);
        ASSERT_NE (device, nullptr);
        if (c.expected == nullptr)
            EXPECT_EQ (device->getManufacturerName(), nullptr);
        else
            EXPECT_EQ (textOf (device->getManufacturerName()), c.expected);
        EXPECT_EQ (textOf (device->getProductName()), "KAVRA Sim");
    }
}

TEST_F (UsbDevice_WinTest, DeviceWithoutAWholeDeviceDescriptorHasNoIdentity)
{
    struct Case
    {
        const char* name;
        uint32_t descriptorLength;
        const char* failingCall;
    };
    // Whether 17 bytes arrive, none arrive or the request fails, every ID must read 0 and every
    // string null, while the device is still handed out.
    const Case cases[] = {
        { "17 bytes arrive", 17, "" },
        { "no byte arrives", 0, "" },
        { "the request fails", 18, "WinUsb_GetDescriptor" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        usbsim::Bus::instance().clear();
        usbsim::DeviceConfig config;
        config.faults.deviceDescriptorLength = c.descriptorLength;
        addDevice (config);
        win32standin::setCallFailing (c.failingCall, true);

        auto rpc = service();
        auto device = firstDevice (*rpc);
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getVendorID(), 0);
        EXPECT_EQ (device->getProductID(), 0);
        EXPECT_EQ (device->getDeviceReleaseNumber(), 0);
        EXPECT_EQ (device->getManufacturerName(), nullptr);
        EXPECT_EQ (device->getProductName(), nullptr);
        EXPECT_EQ (device->getSerialNumber(), nullptr);
        // The failure is switched off before the next case, which adds its own device.
        win32standin::setCallFailing (c.failingCall, false);
    }
}

using usbsim::EndpointConfig;
using usbsim::EndpointType;

struct PipeCase
{
    const char* name;
    std::vector<EndpointConfig> endpoints;
    uint8_t iInterface;
    UCHAR inPipe;
    UCHAR outPipe;
};

// inPipe and outPipe hold the pipes expected to carry transactions, with 0 for none. When two bulk
// pipes share a direction, the one listed first wins, as with 0x83 over 0x81. An iInterface of 0,
// or one naming a string the device lacks, leaves the device with no pipes, as does having no bulk
// pipe.
const PipeCase pipeCases[] = {
    { "one bulk pipe each way", { { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk } }, 4, 0x81, 0x02 },
    { "two bulk IN pipes: the lower pipe index wins",
      { { 0x83, EndpointType::bulk }, { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk } }, 4, 0x83, 0x02 },
    { "two bulk OUT pipes: the lower pipe index wins",
      { { 0x04, EndpointType::bulk }, { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk } }, 4, 0x81, 0x04 },
    { "other pipe types are ignored",
      { { 0x85, EndpointType::interrupt }, { 0x06, EndpointType::isochronous }, { 0x81, EndpointType::bulk },
        { 0x02, EndpointType::bulk } }, 4, 0x81, 0x02 },
    { "iInterface 0", { { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk } }, 0, 0, 0 },
    { "the interface string is missing", { { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk } }, 7, 0, 0 },
    { "no bulk pipe", { { 0x81, EndpointType::interrupt } }, 4, 0, 0 },
};

TEST_F (UsbDevice_WinTest, FirstBulkPipeOfEachDirectionCarriesTheTransactions)
{
    for (const auto& c : pipeCases)
    {
        SCOPED_TRACE (c.name);
        usbsim::Bus::instance().clear();
        usbsim::DeviceConfig config;
        config.interfaces[0].endpoints = c.endpoints;
        config.interfaces[0].stringIndex = c.iInterface;
        addDevice (config);

        auto rpc = service();
        auto device = firstDevice (*rpc);
        ASSERT_NE (device, nullptr) << "a device without pipes is still returned";

        // The record is cleared after the device is opened, so only the probe's calls are
        // compared.
        win32standin::reset();
        const bool answered = device->UsbTransact (probe, nullptr, 0, nullptr, 0, 0);
        EXPECT_EQ (answered, c.inPipe != 0);

        // The IN pipe is flushed before every request.
        const std::vector<PipeCall> expected = answered
            ? std::vector<PipeCall> { { "WinUsb_FlushPipe", c.inPipe }, { "WinUsb_WritePipe", c.outPipe },
                                      { "WinUsb_ReadPipe", c.inPipe } }
            : std::vector<PipeCall> { { "WinUsb_FlushPipe", c.inPipe }, { "WinUsb_WritePipe", c.outPipe } };
        EXPECT_EQ (win32standin::pipeCalls(), expected);
    }
}

TEST_F (UsbDevice_WinTest, DestructionFreesWinUsbFirstThenTheFileAndBothEvents)
{
    addDevice();
    auto rpc = service();
    Released<KavraRpc::Enumerator> devices (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));

    // Starting from this count leaves out any handles taken while the enumerator was made.
    const auto before = win32standin::handleCalls().size();
    Released<KavraRpc::UsbDevice> device (devices->getDevice());
    ASSERT_NE (device, nullptr);

    const auto opened = win32standin::handleCalls();
    ASSERT_EQ (opened.size() - before, 4u);
    EXPECT_EQ (opened[before].call, "CreateFileA");
    EXPECT_EQ (opened[before + 1].call, "WinUsb_Initialize");
    EXPECT_EQ (opened[before + 2].call, "CreateEventA");
    EXPECT_EQ (opened[before + 3].call, "CreateEventA");
    const void* file = opened[before].handle;
    const void* winUsbHandle = opened[before + 1].handle;
    const void* readEvent = opened[before + 2].handle;
    const void* writeEvent = opened[before + 3].handle;

    // Releasing the device must give WinUSB back before the file it was opened on, then close the
    // two events in the order they were made.
    device.reset();
    const auto closed = win32standin::handleCalls();
    ASSERT_EQ (closed.size() - opened.size(), 4u);
    const auto* tail = closed.data() + opened.size();
    EXPECT_EQ (tail[0].call, "WinUsb_Free");
    EXPECT_EQ (tail[0].handle, winUsbHandle);
    EXPECT_EQ (tail[1].call, "CloseHandle");
    EXPECT_EQ (tail[1].handle, file);
    EXPECT_EQ (tail[2].call, "CloseHandle");
    EXPECT_EQ (tail[2].handle, readEvent);
    EXPECT_EQ (tail[3].call, "CloseHandle");
    EXPECT_EQ (tail[3].handle, writeEvent);
}

// What a device answers to the probe and to a command list long enough for a second read.
struct Transcript
{
    std::vector<bool> results;
    std::vector<uint16_t> statuses;
    std::vector<std::vector<uint16_t>> replies;
    std::vector<PipeCall> pipeCalls;
};

bool operator== (const Transcript& a, const Transcript& b)
{
    return a.results == b.results && a.statuses == b.statuses && a.replies == b.replies && a.pipeCalls == b.pipeCalls;
}

// Sends the probe and then the command list, each with the two data words and no blocks. After
// each it records the result, the reply status and the reply words, then appends every pipe call
// made, so two runs can be compared as a whole.
Transcript exchange (KavraRpc::UsbDevice& device)
{
    Transcript transcript;
    for (const uint16_t command : { probe, commandList })
    {
        const uint16_t data[] = { 0x1111, 0x2222 };
        const bool ok = device.UsbTransact (command, data, sizeof (data), nullptr, 0, 0);
        transcript.results.push_back (ok);
        transcript.statuses.push_back (device.getReplyStatus());
        const auto words = device.getReplyWordCount();
        // A failed transaction contributes an empty reply, whatever word count is left.
        transcript.replies.emplace_back (device.getReply(), device.getReply() + (ok ? words : 0));
    }
    transcript.pipeCalls = win32standin::pipeCalls();
    return transcript;
}

TEST_F (UsbDevice_WinTest, PendingAndImmediateTransfersGiveTheSameResults)
{
    // Indexed by the pending flag: 0 for immediate transfers, 1 for pending ones.
    Transcript transcripts[2];
    for (const bool pending : { false, true })
    {
        usbsim::Bus::instance().clear();
        usbsim::DeviceConfig config;
        // 400 pad words make the command-list reply 410 words long.
        config.faults.stReplyPadWords = 400;
        addDevice (config);
        auto rpc = service();
        auto device = firstDevice (*rpc);
        ASSERT_NE (device, nullptr);

        win32standin::reset();
        win32standin::setTransfersPending (pending);
        transcripts[pending] = exchange (*device);
    }

    EXPECT_EQ (transcripts[0], transcripts[1]);
    EXPECT_EQ (transcripts[0].results, (std::vector<bool> { true, true }));
    // 7 pipe calls = 3 for the probe (flush, write, read) plus 4 for the command list, whose reply
    // takes two reads.
    ASSERT_EQ (transcripts[0].replies.size(), 2u);
    EXPECT_EQ (transcripts[0].replies[0], (std::vector<uint16_t> { 1 }));
    EXPECT_EQ (transcripts[0].replies[1].size(), 410u);
    EXPECT_EQ (transcripts[0].replies[1][1], commandList);
    // The long reply needs a second read.
    EXPECT_EQ (transcripts[0].pipeCalls.size(), 7u);
}

struct FailureCase
{
    const char* name;
    bool pending;
    usbsim::FaultConfig faults;
    uint32_t blockCount;
    uint16_t statusAfter;
    size_t pipeCallsOfTheFailure;
};

// Transaction 1 succeeds with status 0xFFFF; the faults strike transaction 2.
usbsim::FaultConfig failedWrite()
{
    usbsim::FaultConfig faults;
    faults.failRequestWriteAt = 2;
    return faults;
}

usbsim::FaultConfig failedBlock()
{
    usbsim::FaultConfig faults;
    faults.failBlockWriteAt = 2;
    return faults;
}

usbsim::FaultConfig failedSecondRead()
{
    usbsim::FaultConfig faults;
    faults.stReplyPadWords = 400;
    faults.failSecondReadAt = 2;
    return faults;
}

// pipeCallsOfTheFailure counts the calls the failing transaction makes. A failed request write
// makes 2: flush and write. A failed second block makes 4: flush, request, block 1 and block 2. A
// failed second read makes 4: flush, write and two reads.
const FailureCase failureCases[] = {
    { "request write fails", false, failedWrite(), 0, 0xFFFF, 2 },
    { "request write fails when pending", true, failedWrite(), 0, 0xFFFF, 2 },
    { "second block write fails", false, failedBlock(), 3, 0xFFFF, 4 },
    { "second block write fails when pending", true, failedBlock(), 3, 0xFFFF, 4 },
    // The status of the reply's first part is recorded.
    { "second read fails", false, failedSecondRead(), 0, 0, 4 },
    { "second read fails when pending", true, failedSecondRead(), 0, 0, 4 },
};

TEST_F (UsbDevice_WinTest, FailedTransferFailsTheDeviceForGood)
{
    constexpr uint16_t unknownCommand = 0x7777;
    // Three zeroed 4-byte blocks; with blockCount 3, the second block is the one failedBlock()
    // makes fail.
    const uint8_t blocks[3][4] = {};

    for (const auto& c : failureCases)
    {
        SCOPED_TRACE (c.name);
        usbsim::Bus::instance().clear();
        usbsim::DeviceConfig config;
        config.faults = c.faults;
        addDevice (config);
        auto rpc = service();
        auto device = firstDevice (*rpc);
        ASSERT_NE (device, nullptr);

        win32standin::setTransfersPending (c.pending);
        // The first transaction uses an unknown command, whose status of 0xFFFF then shows whether
        // the failing transaction overwrites the status.
        ASSERT_TRUE (device->UsbTransact (unknownCommand, nullptr, 0, nullptr, 0, 0));
        ASSERT_EQ (device->getReplyStatus(), 0xFFFF);

        win32standin::reset();
        // The pending mode is set again after reset(), so it holds for the failing transaction
        // whatever reset() does to it.
        win32standin::setTransfersPending (c.pending);
        EXPECT_FALSE (device->UsbTransact (commandList, nullptr, 0, blocks, sizeof (blocks[0]), c.blockCount));
        EXPECT_FALSE (device->isValid());
        // After a failure no reply words are offered, even for the read that partly arrived.
        EXPECT_EQ (device->getReplyWordCount(), 0u);
        EXPECT_EQ (device->getReplyStatus(), c.statusAfter);
        EXPECT_EQ (win32standin::pipeCalls().size(), c.pipeCallsOfTheFailure);

        // Every later transaction fails at once, without touching a pipe.
        EXPECT_FALSE (device->UsbTransact (probe, nullptr, 0, nullptr, 0, 0));
        EXPECT_EQ (win32standin::pipeCalls().size(), c.pipeCallsOfTheFailure);
    }
}
} // namespace
