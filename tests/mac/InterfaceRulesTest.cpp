// Which interface of a device is taken as its RPC interface.
#include "MacTransportTest.h"

#include <algorithm>
#include <functional>

namespace
{
using usbsim::EndpointType;

// One variation of the default simulated device: change edits interface 0 and the device config
// before the device is attached, and matches says whether discovery must then find the device.
struct InterfaceCase
{
    const char* name;
    std::function<void (usbsim::InterfaceConfig&, usbsim::DeviceConfig&)> change;
    bool matches;
};

// Lets googletest print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo (const InterfaceCase& c, std::ostream* os)
{
    *os << c.name;
}


// Replaces the string descriptor that interface 0's stringIndex points at, creating the entry if
// needed; it needs at least one interface and leaves other interfaces' strings alone.
void interfaceString (usbsim::DeviceConfig& device, const std::u16string& text)
{
    device.strings[device.interfaces[0].stringIndex] = text;
}

// The first case shows that the default config matches, and each other case changes one property.
// Names must end in "(RPC)" counted from the first '(' with nothing after, and case matters. A NUL
// ends the name: "Pad (RPC)\0x" is 11 units and reads as "Pad (RPC)". Only the low byte of each
// unit is kept, so U+0128 reads as '(' (0x28). Class 0xFF, subclass 0x44 or 0xFF and protocol 0x00
// or 0xFF are accepted. There must be exactly two bulk endpoints, one IN (address bit 0x80) and
// one OUT, in either order.
const InterfaceCase interfaceCases[] = {
    { "DefaultInterface", [] (auto&, auto&) {}, true },
    { "NamePadRpc", [] (auto&, auto& d) { interfaceString (d, u"Pad (RPC)"); }, true },
    { "NameOnlyRpc", [] (auto&, auto& d) { interfaceString (d, u"(RPC)"); }, true },
    { "NameTrailingBlank", [] (auto&, auto& d) { interfaceString (d, u"Pad (RPC) "); }, false },
    { "NameLowerCase", [] (auto&, auto& d) { interfaceString (d, u"Pad (rpc)"); }, false },
    { "NameFirstBracketCounts", [] (auto&, auto& d) { interfaceString (d, u"Pad (X) (RPC)"); }, false },
    { "NameWithoutBracket", [] (auto&, auto& d) { interfaceString (d, u"Pad RPC)"); }, false },
    { "NameEmpty", [] (auto&, auto& d) { interfaceString (d, u""); }, false },
    { "NameCutByNul", [] (auto&, auto& d) { interfaceString (d, std::u16string (u"Pad (RPC)\0x", 11)); }, true },
    { "NameNulBeforeRpc", [] (auto&, auto& d) { interfaceString (d, std::u16string (u"Pad\0(RPC)", 9)); }, false },
    { "NameHighBytesDropped", [] (auto&, auto& d) { interfaceString (d, u"Pad \u0128RPC)"); }, true },
    { "NameDescriptorMissing", [] (auto& i, auto& d) { d.strings.erase (i.stringIndex); }, false },
    { "StringIndexZero", [] (auto& i, auto&) { i.stringIndex = 0; }, false },
    { "ClassFF", [] (auto& i, auto&) { i.interfaceClass = 0xFF; }, true },
    { "ClassFE", [] (auto& i, auto&) { i.interfaceClass = 0xFE; }, false },
    { "SubClass44", [] (auto& i, auto&) { i.interfaceSubClass = 0x44; }, true },
    { "SubClassFF", [] (auto& i, auto&) { i.interfaceSubClass = 0xFF; }, true },
    { "SubClass00", [] (auto& i, auto&) { i.interfaceSubClass = 0x00; }, false },
    { "Protocol00", [] (auto& i, auto&) { i.interfaceProtocol = 0x00; }, true },
    { "ProtocolFF", [] (auto& i, auto&) { i.interfaceProtocol = 0xFF; }, true },
    { "Protocol01", [] (auto& i, auto&) { i.interfaceProtocol = 0x01; }, false },
    { "SubClass44ProtocolFF",
      [] (auto& i, auto&)
      {
          // Both accepted values are combined, so the subclass and protocol checks are shown to be
          // separate from each other.
          i.interfaceSubClass = 0x44;
          i.interfaceProtocol = 0xFF;
      },
      true },
    { "OutPipeFirst",
      [] (auto& i, auto&) { i.endpoints = { { 0x02, EndpointType::bulk }, { 0x81, EndpointType::bulk } }; }, true },
    { "ThreeEndpoints",
      [] (auto& i, auto&)
      {
          // A third bulk endpoint rejects the interface even though a valid IN/OUT pair is
          // present.
          i.endpoints = { { 0x81, EndpointType::bulk }, { 0x02, EndpointType::bulk }, { 0x83, EndpointType::bulk } };
      },
      false },
    { "OneEndpoint", [] (auto& i, auto&) { i.endpoints = { { 0x81, EndpointType::bulk } }; }, false },
    { "BothBulkIn",
      [] (auto& i, auto&) { i.endpoints = { { 0x81, EndpointType::bulk }, { 0x82, EndpointType::bulk } }; }, false },
    { "BothBulkOut",
      [] (auto& i, auto&) { i.endpoints = { { 0x01, EndpointType::bulk }, { 0x02, EndpointType::bulk } }; }, false },
    { "InterruptOut",
      [] (auto& i, auto&) { i.endpoints = { { 0x81, EndpointType::bulk }, { 0x02, EndpointType::interrupt } }; },
      false },
    { "InterruptIn",
      [] (auto& i, auto&) { i.endpoints = { { 0x81, EndpointType::interrupt }, { 0x02, EndpointType::bulk } }; },
      false },
};

// Gives each case the shared fixture's clean bus, fresh service and leak checks at teardown.
class InterfaceRules : public MacTransportTest, public ::testing::WithParamInterface<InterfaceCase>
{
};

TEST_P (InterfaceRules, DecideWhetherTheDeviceIsFound)
{
    usbsim::DeviceConfig config;
    // The interface is passed separately so that a case such as NameDescriptorMissing can use its
    // stringIndex while it edits the device's string map.
    GetParam().change (config.interfaces[0], config);
    auto simDevice = attach (config);

    {
        // Recording starts just before discovery, so only the calls that discovery makes are
        // counted.
        iokitstandin::startRecording();
        auto devices = discover();
        // ASSERT ends the test here on a mismatch, so devices[0] below is only reached when a
        // device was found.
        ASSERT_EQ (devices.size(), GetParam().matches ? 1u : 0u);

        // Closing is not left to the release that follows it.
        const auto calls = iokitstandin::recordedCalls();
        // For a miss, each USBInterfaceOpen must be paired with its own USBInterfaceClose. For a
        // match, discovery closes nothing because the found device keeps the interface.
        EXPECT_EQ (countCalls (calls, "Interface.USBInterfaceClose"),
                   GetParam().matches ? 0 : countCalls (calls, "Interface.USBInterfaceOpen"));

        // A missed interface is given back at once; a found one stays open for the device.
        EXPECT_EQ (simDevice->isInterfaceOpen (0), GetParam().matches);

        // One round trip is only possible if the IN and OUT pipes were identified correctly, which
        // is what the endpoint-order cases rely on.
        if (GetParam().matches)
        {
            // The pipes were told apart: a request goes out and its reply comes back.
            EXPECT_TRUE (devices[0]->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));
            // The simulated device journals one entry per command it receives.
            ASSERT_EQ (simDevice->journal().size(), 1u);
            EXPECT_EQ (simDevice->journal()[0].command, 0x0F00);
        }
    }
    // Leaving the inner block destroys devices, and releasing the found device must close
    // interface 0.
    EXPECT_FALSE (simDevice->isInterfaceOpen (0));
}

// Instance names come from the case names, which already use only characters that googletest
// accepts.
INSTANTIATE_TEST_SUITE_P (Mac, InterfaceRules, ::testing::ValuesIn (interfaceCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The interface string is as long as the bytes received, whatever its own length byte says.
struct DoneLength
{
    // Upper bound on the bytes each device request returns.
    uint32_t limit;  // 0: the whole descriptor
    bool matches;
};

void PrintTo (const DoneLength& d, std::ostream* os)
{
    *os << d.limit << " bytes";
}

class InterfaceStringLength : public MacTransportTest, public ::testing::WithParamInterface<DoneLength>
{
};

TEST_P (InterfaceStringLength, BytesReceivedDecide)
{
    usbsim::DeviceConfig config;
    // "Pad (RPC)XY" fails as a whole because of the units after ')', so only a read cut short can
    // make it match.
    interfaceString (config, u"Pad (RPC)XY");
    attach (config);
    // Worked: 20 bytes are the 2-byte header plus 9 units, "Pad (RPC)"; 19 bytes still bring in
    // the ninth unit's low byte; 18 bytes give "Pad (RPC" and fail; 22 bytes add 'X' and fail.
    iokitstandin::limitDeviceRequests (GetParam().limit);

    EXPECT_EQ (discover().size(), GetParam().matches ? 1u : 0u);
}

// "Pad (RPC)" takes the header and 9 units, 20 bytes; a unit counts once its low byte is in.
INSTANTIATE_TEST_SUITE_P (Mac, InterfaceStringLength,
                          ::testing::Values (DoneLength { 0, false }, DoneLength { 22, false },
                                             DoneLength { 20, true }, DoneLength { 19, true },
                                             DoneLength { 18, false }));

// Every IOKit call on the way can fail; the device then counts as one without
// an RPC interface, everything acquired is given back, and the walk goes on.
struct FailingCall
{
    const char* call;
    // Which occurrence of the call fails, counted from 1; for example, occurrence 2 of
    // IOCreatePlugInInterfaceForService is the interface's plug-in.
    int nth;
};

void PrintTo (const FailingCall& c, std::ostream* os)
{
    *os << c.call << " #" << c.nth;
}


class IOKitFailures : public MacTransportTest, public ::testing::WithParamInterface<FailingCall>
{
};

// A1 is attached first, and the test expects the failure to land on A1 while B2 is still found.
// TearDown then checks that nothing acquired for A1 is left alive.
TEST_P (IOKitFailures, PassOverTheDeviceAndGiveEverythingBack)
{
    auto first = attach (deviceWithSerial (u"A1"));
    attach (deviceWithSerial (u"B2"));
    iokitstandin::failCall (GetParam().call, GetParam().nth);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_STREQ (devices[0]->getSerialNumber(), "B2");
    // Whatever was opened on A1 before the failing call must have been closed again.
    EXPECT_FALSE (first->isInterfaceOpen (0));
}

// One entry per call on the discovery path; the two GetPipeProperties entries are the first and
// second endpoint.
const FailingCall failingCalls[] = {
    { "IOObjectConformsTo", 1 },
    { "IOCreatePlugInInterfaceForService", 1 },          // the device's plug-in
    { "IOCreatePlugInInterfaceForService", 2 },          // the interface's plug-in
    { "PlugIn.QueryInterface", 1 },
    { "PlugIn.QueryInterface", 2 },
    { "Device.CreateInterfaceIterator", 1 },
    { "Interface.GetNumEndpoints", 1 },
    { "Interface.GetInterfaceClass", 1 },
    { "Interface.GetInterfaceSubClass", 1 },
    { "Interface.GetInterfaceProtocol", 1 },
    { "Interface.USBInterfaceGetStringIndex", 1 },
    { "Interface.USBInterfaceOpen", 1 },
    { "Interface.GetPipeProperties", 1 },
    { "Interface.GetPipeProperties", 2 },
    { "Device.DeviceRequest", 1 },                       // the interface string
};

INSTANTIATE_TEST_SUITE_P (Mac, IOKitFailures, ::testing::ValuesIn (failingCalls),
                          [] (const auto& info)
                          {
                              // googletest names may not contain '.', so
                              // "Interface.GetPipeProperties" with nth 2 becomes
                              // "Interface_GetPipeProperties_2".
                              std::string name = info.param.call;
                              std::replace (name.begin(), name.end(), '.', '_');
                              return name + "_" + std::to_string (info.param.nth);
                          });

using InterfaceChoice = MacTransportTest;

// Both interfaces match, and only the first one found is opened and kept.
TEST_F (InterfaceChoice, FirstOfTwoMatchingInterfacesIsUsed)
{
    usbsim::DeviceConfig config;
    config.interfaces.push_back (config.interfaces[0]);
    // The copy gets its own endpoint addresses, so the two interfaces do not share pipes.
    config.interfaces[1].endpoints = { { 0x83, EndpointType::bulk }, { 0x04, EndpointType::bulk } };
    auto simDevice = attach (config);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_TRUE (simDevice->isInterfaceOpen (0));
    EXPECT_FALSE (simDevice->isInterfaceOpen (1));
}

TEST_F (InterfaceChoice, MissedInterfaceIsFollowedByTheNextOne)
{
    usbsim::DeviceConfig config;
    // A copy is put in front and then given subclass 0x00, which the table shows is rejected, so
    // the walk has to move on to interface 1.
    config.interfaces.insert (config.interfaces.begin(), config.interfaces[0]);
    config.interfaces[0].interfaceSubClass = 0x00;
    auto simDevice = attach (config);

    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_FALSE (simDevice->isInterfaceOpen (0));
    EXPECT_TRUE (simDevice->isInterfaceOpen (1));
}

// Interface 0 is held by another client, so discovery cannot open it: the device is not found and
// its holder keeps it. Once the holder lets go, the device is found.
TEST_F (InterfaceChoice, InterfaceHeldElsewhereIsLeftAlone)
{
    auto simDevice = attach();
    ASSERT_TRUE (simDevice->openInterface (0));

    EXPECT_TRUE (discover().empty());
    EXPECT_TRUE (simDevice->isInterfaceOpen (0));  // not closed under its holder

    simDevice->closeInterface (0);
    EXPECT_EQ (discover().size(), 1u);
}
} // namespace
