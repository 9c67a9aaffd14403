// The walk over the device services and what a found device reports.
#include "MacTransportTest.h"

#include <algorithm>
#include <optional>

namespace
{
using Enumeration = MacTransportTest;
using EnumeratorPtr = Released<KavraRpc::Enumerator>;

// On an empty bus the enumerator is still returned, but it starts at its end.
TEST_F (Enumeration, EmptyBusGivesAnEnumeratorAtItsEnd)
{
    EnumeratorPtr enumerator (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    ASSERT_NE (enumerator, nullptr);
    EXPECT_FALSE (enumerator->isValid());

    // Recording starts after the enumerator is made, so the empty check covers only getDevice and
    // next, which must not call IOKit at all.
    iokitstandin::startRecording();
    EXPECT_EQ (enumerator->getDevice(), nullptr);
    EXPECT_FALSE (enumerator->next());
    EXPECT_FALSE (enumerator->next());
    EXPECT_TRUE (iokitstandin::recordedCalls().empty());
}

TEST_F (Enumeration, EndIsStickyAfterTheLastDevice)
{
    attach();
    EnumeratorPtr enumerator (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    ASSERT_TRUE (enumerator->isValid());

    DevicePtr device (enumerator->getDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (enumerator->isValid());  // it stays on the device it returned

    // The first next moves past the only device. From then on, neither next nor getDevice asks the
    // iterator again.
    EXPECT_FALSE (enumerator->next());
    iokitstandin::startRecording();
    EXPECT_FALSE (enumerator->next());
    EXPECT_EQ (enumerator->getDevice(), nullptr);
    EXPECT_FALSE (enumerator->isValid());
    EXPECT_EQ (countCalls (iokitstandin::recordedCalls(), "IOIteratorNext"), 0);
}

// Changing interface 0's class removes the RPC interface from a device. Only the two devices with
// serials are listed, and they keep the order they were attached in.
TEST_F (Enumeration, GetDeviceSkipsDevicesWithoutRpcInterface)
{
    usbsim::DeviceConfig plain;
    plain.interfaces[0].interfaceClass = 0x03;
    attach (plain);
    attach (deviceWithSerial (u"A1"));
    attach (plain);
    attach (plain);
    attach (deviceWithSerial (u"B2"));
    attach (plain);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 2u);
    EXPECT_STREQ (devices[0]->getSerialNumber(), "A1");
    EXPECT_STREQ (devices[1]->getSerialNumber(), "B2");
}

TEST_F (Enumeration, DetachedDevicesAreNotListed)
{
    auto gone = attach (deviceWithSerial (u"A1"));
    gone->unplug();
    attach (deviceWithSerial (u"B2"));

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_STREQ (devices[0]->getSerialNumber(), "B2");
}

// The simulated device does not have these IDs, yet it is still returned.
TEST_F (Enumeration, VendorAndProductIdsDoNotFilter)
{
    attach();
    Released<KavraRpc::Enumerator> enumerator (rpc->EnumerateCompatibleDevices (0x0001, 0x0002));
    DevicePtr device (enumerator->getDevice());
    EXPECT_NE (device, nullptr);
}

// Fails one of the two calls on each pass. Each time, creating the enumerator gives null and leaks
// nothing.
TEST_F (Enumeration, NoMatchingDictionaryOrIteratorGivesNull)
{
    attach();
    for (const char* call : { "IOServiceMatching", "IOServiceGetMatchingServices" })
    {
        SCOPED_TRACE (call);
        iokitstandin::failCall (call);
        EXPECT_EQ (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF), nullptr);
        EXPECT_EQ (iokitstandin::liveObjects(), 0);  // the dictionary is consumed even then
    }
}

TEST_F (Enumeration, EnumeratorAndDevicesOutliveTheService)
{
    auto simDevice = attach();
    EnumeratorPtr enumerator (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    // The service is released before the device is taken, and the device can still exchange data.
    rpc.reset();

    DevicePtr device (enumerator->getDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
}

TEST_F (Enumeration, DeviceStringsEndWithTheBytesReceived)
{
    usbsim::DeviceConfig config;
    config.strings = { { 1, u"KAVRA Pad" }, { 2, u"KA" }, { 4, u"(RPC)" } };
    config.iSerialNumber = 0;
    attach (config);
    // Caps each device request at 12 bytes: a two-byte header plus five UTF-16 units. So "KAVRA
    // Pad" ends as "KAVRA" and "KA" is whole. iSerialNumber 0 means no serial is requested.
    iokitstandin::limitDeviceRequests (2 + 2 * 5);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_STREQ (devices[0]->getManufacturerName(), "KAVRA");
    EXPECT_STREQ (devices[0]->getProductName(), "KA");
}

// Every string is asked for in language 0: the interface string into 514 bytes, the
// device's strings into 258.
TEST_F (Enumeration, StringRequestsAskForLanguageZeroAndTheirBufferSize)
{
    auto sim = attach();
    ASSERT_EQ (discover().size(), 1u);

    // These are standard USB GET_DESCRIPTOR requests. wValue 0x03nn asks for string nn. The
    // interface string (index 4) comes first, then indexes 1 to 3.
    const std::vector<usbsim::SetupPacket> expected {
        { 0x80, 6, 0x0304, 0, 514 }, { 0x80, 6, 0x0301, 0, 258 }, { 0x80, 6, 0x0302, 0, 258 }, { 0x80, 6, 0x0303, 0, 258 },
    };
    EXPECT_EQ (sim->controlRequests(), expected);
}

// Strings that run on past what their length byte can say: a device string keeps its
// first 128 characters and the interface string its first 256, which end in "(RPC)".
TEST_F (Enumeration, LongStringsKeepTheirFirst128Or256Characters)
{
    std::u16string letters;
    for (int i = 0; i < 300; ++i)
        letters += (char16_t) (u'a' + i % 26);

    usbsim::DeviceConfig config;
    config.faults.stringsPastLengthByte = true;
    config.strings[1] = letters;
    // The interface string is 251 'x' and "(RPC)", which makes 256 units, followed by 44 'y'.
    // Keeping 256 units still ends in "(RPC)", so the device is found.
    config.strings[4] = std::u16string (251, u'x') + u"(RPC)" + std::u16string (44, u'y');
    attach (config);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (std::string (devices[0]->getManufacturerName()), std::string (letters.begin(), letters.begin() + 128));
}

// A string whose index cannot be had is missing, and nothing is asked for it.
TEST_F (Enumeration, FailedStringIndexCallLeavesThatStringMissing)
{
    const struct { const char* call; uint16_t value; } cases[] = {
        { "Device.USBGetManufacturerStringIndex", 0x0301 },
        { "Device.USBGetProductStringIndex", 0x0302 },
        { "Device.USBGetSerialNumberStringIndex", 0x0303 },
    };
    auto sim = attach();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (cases[i].call);
        iokitstandin::failCall (cases[i].call);
        // asked is taken before discover, so only this pass's requests are checked.
        const auto asked = sim->controlRequests().size();
        auto devices = discover();
        ASSERT_EQ (devices.size(), 1u);

        const char* texts[] = { devices[0]->getManufacturerName(), devices[0]->getProductName(),
                                devices[0]->getSerialNumber() };
        const char* expected[] = { "KAVRA", "KAVRA Sim", "0001" };
        for (int j = 0; j < 3; ++j)
        {
            if (j == i)
                EXPECT_EQ (texts[j], nullptr);
            else
                EXPECT_STREQ (texts[j], expected[j]);
        }

        const auto requests = sim->controlRequests();
        // Three requests: the interface string and the two strings whose index calls worked.
        EXPECT_EQ (requests.size(), asked + 3);
        EXPECT_TRUE (std::none_of (requests.begin() + (std::ptrdiff_t) asked, requests.end(),
                                   [&] (const auto& r) { return r.value == cases[i].value; }));
    }
}

// What a found device reports about itself.
struct IdentityCase
{
    const char* name;
    uint8_t index;                  // used for manufacturer, product and serial number alike
    std::optional<std::u16string> text;  // empty: no descriptor under that index
    const char* expected;           // null: the string is missing
    int deviceRequests;             // string requests made while the device is opened
};

// Lets gtest print a case by its name.
void PrintTo (const IdentityCase& c, std::ostream* os)
{
    *os << c.name;
}


class DeviceIdentity : public MacTransportTest, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P (DeviceIdentity, StringsAreReadAsLowBytesOrMissing)
{
    const auto& param = GetParam();
    usbsim::DeviceConfig config;
    config.vendorID = 0x1234;
    config.productID = 0x5678;
    config.releaseNumber = 0x0210;
    config.iManufacturer = config.iProduct = config.iSerialNumber = param.index;
    // The default strings are replaced, so only the interface string and the case's own descriptor
    // exist.
    config.strings = { { 4, u"Sim (RPC)" } };
    if (param.text)
        config.strings[param.index] = *param.text;
    attach (config);

    iokitstandin::startRecording();
    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    const auto& device = *devices[0];

    for (const char* text : { device.getManufacturerName(), device.getProductName(), device.getSerialNumber() })
    {
        if (param.expected == nullptr)
            EXPECT_EQ (text, nullptr);
        else
            EXPECT_STREQ (text, param.expected);
    }
    // The interface string, then one request per string that has an index.
    EXPECT_EQ (countCalls (iokitstandin::recordedCalls(), "Device.DeviceRequest"), 1 + param.deviceRequests);

    EXPECT_EQ (device.getVendorID(), 0x1234);
    EXPECT_EQ (device.getProductID(), 0x5678);
    EXPECT_EQ (device.getDeviceReleaseNumber(), 0x0210);
    EXPECT_TRUE (device.isValid());
}

// "HighBytesDropped" keeps 0x41 and 0x42, the low bytes of U+0141 and U+0142, giving "AB". A
// leading NUL, an empty string and a missing descriptor all leave the strings missing. Index 0
// makes no request at all.
const IdentityCase identityCases[] = {
    { "Present", 1, u"KAVRA Pad", "KAVRA Pad", 3 },
    { "HighBytesDropped", 1, u"\u0141\u0142", "AB", 3 },
    { "IndexZeroAsksNothing", 0, std::nullopt, nullptr, 0 },
    { "DescriptorMissing", 7, std::nullopt, nullptr, 3 },
    { "FirstUnitNul", 1, std::u16string (u"\0abc", 4), nullptr, 3 },
    { "CutAtNul", 1, std::u16string (u"ab\0cd", 5), "ab", 3 },
    { "Empty", 1, u"", nullptr, 3 },
};

// Each instance is named after its case, such as
// Mac/DeviceIdentity.StringsAreReadAsLowBytesOrMissing/CutAtNul.
INSTANTIATE_TEST_SUITE_P (Mac, DeviceIdentity, ::testing::ValuesIn (identityCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
