/*
 * Tests the JSON reader for simulated devices and the Bus singleton that holds the devices made
 * from it. One full document checks that every kind of field reaches DeviceConfig, whether written
 * as a hex string or a plain number, that unset fields keep their defaults, and that an empty
 * object gives a default device. A table of bad documents checks that each error message names the
 * path to the faulty value and that the output vector is left as it was. The Bus tests check that
 * loading is all or nothing, that loaded devices follow hand-added ones, and that the file named
 * by KAVRA_SIM_DEVICES is read once per process.
 */
#include "usbsim/DeviceJson.h"
#include "usbsim/SimDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace usbsim;

namespace
{
const char* fullExample = R"json({
  "devices": [
    {
      "vendorID": "0x1209", "productID": 19286, "releaseNumber": "0x0102",
      "iManufacturer": 1, "iProduct": 2, "iSerialNumber": 0,
      "strings": { "1": "KAVRA", "2": "Pad \u0141", "4": "Pad (RPC)" },
      "attached": false,
      "interfaces": [
        { "interfaceClass": 255, "interfaceSubClass": "0x44", "interfaceProtocol": 0, "stringIndex": 4,
          "windowsClassGuid": "",
          "endpoints": [ { "address": "0x83", "type": "bulk", "maxPacketSize": 64 },
                         { "address": 4, "type": "interrupt" } ] }
      ],
      "rpc": {
        "fragmentWordSize": 128, "layout": 0, "probeDataWords": 2, "replyDelayMs": 5,
        "ranges": [ { "startHigh": "0x10", "endHigh": "0x12", "kind": 3, "name": "Firmware" } ],
        "finalizeScript": [ { "status": 1, "progress": 50, "delayMs": 20 }, { "status": 0 } ],
        "verifyScript": [ { "progress": 100, "param": "0x12345678", "dataWords": 3 } ],
        "programStateScripts": { "6": [ { "status": 1, "param": 1, "message": "Please restart" } ] }
      },
      "faults": { "unplugAtBlock": 7, "longStReplies": true, "deviceDescriptorLength": 17 }
    },
    {}
  ]
})json";

// Forwards to parseDeviceJson. The result is its success flag, and on failure the message is left
// in error.
bool parse (const std::string& text, std::vector<DeviceConfig>& devices, std::string& error)
{
    return parseDeviceJson (text, devices, error);
}
} // namespace

TEST (DeviceJson, ReadsEveryField)
{
    std::vector<DeviceConfig> devices;
    std::string error;
    // Streaming error prints the reader's own message if the document is refused.
    ASSERT_TRUE (parse (fullExample, devices, error)) << error;
    ASSERT_EQ (devices.size(), 2u);

    const auto& d = devices[0];
    EXPECT_EQ (d.vendorID, 0x1209);
    EXPECT_EQ (d.productID, 19286);
    EXPECT_EQ (d.releaseNumber, 0x0102);
    EXPECT_EQ (d.iSerialNumber, 0);
    EXPECT_FALSE (d.attached);
    EXPECT_EQ (d.strings.size(), 3u);
    EXPECT_EQ (d.strings.at (2), u"Pad \u0141");

    ASSERT_EQ (d.interfaces.size(), 1u);
    const auto& i = d.interfaces[0];
    EXPECT_EQ (i.interfaceSubClass, 0x44);
    EXPECT_EQ (i.windowsClassGuid, "");
    ASSERT_EQ (i.endpoints.size(), 2u);
    EXPECT_EQ (i.endpoints[0].address, 0x83);
    EXPECT_EQ (i.endpoints[0].maxPacketSize, 64);
    EXPECT_EQ (i.endpoints[1].type, EndpointType::interrupt);
    // No maxPacketSize was given for endpoint 4, so this 512 is the reader's default.
    EXPECT_EQ (i.endpoints[1].maxPacketSize, 512);

    const auto& r = d.rpc;
    EXPECT_EQ (r.fragmentWordSize, 128);
    EXPECT_EQ (r.layout, 0);
    EXPECT_EQ (r.probeDataWords, 2);
    EXPECT_EQ (r.replyDelayMs, 5u);
    ASSERT_EQ (r.ranges.size(), 1u);
    EXPECT_EQ (r.ranges[0].startHigh, 0x10);
    EXPECT_EQ (r.ranges[0].endHigh, 0x12);
    EXPECT_EQ (r.ranges[0].kind, 3);
    EXPECT_EQ (r.ranges[0].name, "Firmware");
    ASSERT_EQ (r.finalizeScript.size(), 2u);
    EXPECT_EQ (r.finalizeScript[0].progress, 50);
    EXPECT_EQ (r.finalizeScript[1].status, 0);
    // The second step gives only status, so progress reads back as 0xFFFF.
    EXPECT_EQ (r.finalizeScript[1].progress, 0xFFFF);
    ASSERT_EQ (r.verifyScript.size(), 1u);
    EXPECT_EQ (r.verifyScript[0].param, 0x12345678u);
    EXPECT_EQ (r.verifyScript[0].dataWords, 3);
    // The JSON key "6" is turned into the integer key 6 of programStateScripts.
    ASSERT_EQ (r.programStateScripts.count (6), 1u);
    EXPECT_EQ (r.programStateScripts.at (6)[0].message, "Please restart");

    EXPECT_EQ (d.faults.unplugAtBlock, 7);
    EXPECT_TRUE (d.faults.longStReplies);
    EXPECT_EQ (d.faults.deviceDescriptorLength, 17u);

    // An empty object is the default device.
    const DeviceConfig defaults;
    EXPECT_EQ (devices[1].vendorID, defaults.vendorID);
    EXPECT_EQ (devices[1].strings, defaults.strings);
    // Even with no interfaces key, a device gets one default interface.
    EXPECT_EQ (devices[1].interfaces.size(), 1u);
}

// One row of the error table: the instance name shown by gtest, the document to parse, and a piece
// of text the error message must contain.
struct BadJson
{
    const char* name;
    const char* text;
    const char* errorPart;
};

class DeviceJsonErrors : public ::testing::TestWithParam<BadJson>
{
};

// devices starts with one element so that a failed parse can be seen to neither clear the vector
// nor append to it.
TEST_P (DeviceJsonErrors, NameTheProblemAndLoadNothing)
{
    std::vector<DeviceConfig> devices (1);
    std::string error;
    EXPECT_FALSE (parse (GetParam().text, devices, error));
    EXPECT_NE (error.find (GetParam().errorPart), std::string::npos) << error;
    EXPECT_EQ (devices.size(), 1u);
}

// errorPart is matched as a plain substring, so rows give a full message where its wording is
// fixed and only the path prefix otherwise. Keys and endpoint types are case-sensitive
// ("vendorId", "Bulk"), and 65536 is the first value past a 16-bit field. The final lambda names
// each instance after its row.
INSTANTIATE_TEST_SUITE_P (
    Table, DeviceJsonErrors,
    ::testing::Values (
        BadJson { "NotJson", "{ devices: [", "not valid JSON" },
        BadJson { "TopLevelArray", "[]", "top level: expected an object" },
        BadJson { "NoDevices", "{}", "missing key \"devices\"" },
        BadJson { "DevicesNotArray", R"({"devices": {}})", "devices: expected an array" },
        BadJson { "UnknownKey", R"({"devices": [{"vendorId": 1}]})", "devices[0]: unknown key \"vendorId\"" },
        BadJson { "OutOfRange", R"({"devices": [{"vendorID": 65536}]})", "devices[0].vendorID: expected an integer from 0 to 65535" },
        BadJson { "Negative", R"({"devices": [{"iProduct": -1}]})", "devices[0].iProduct" },
        BadJson { "BadHex", R"({"devices": [{"productID": "0x12G4"}]})", "devices[0].productID: expected an integer" },
        BadJson { "Fraction", R"({"devices": [{"productID": 1.5}]})", "devices[0].productID: expected an integer" },
        BadJson { "BadBool", R"({"devices": [{"attached": 1}]})", "devices[0].attached: expected true or false" },
        BadJson { "StringIndexZero", R"({"devices": [{"strings": {"0": "x"}}]})", "devices[0].strings" },
        BadJson { "StringNotText", R"({"devices": [{"strings": {"1": 5}}]})", "devices[0].strings.1: expected a string" },
        BadJson { "EndpointType", R"({"devices": [{"interfaces": [{"endpoints": [{"type": "Bulk"}]}]}]})",
                  "devices[0].interfaces[0].endpoints[0].type" },
        BadJson { "RangeField", R"({"devices": [{"rpc": {"ranges": [{"start": 1}]}}]})",
                  "devices[0].rpc.ranges[0]: unknown key \"start\"" },
        BadJson { "StateKey", R"({"devices": [{"rpc": {"programStateScripts": {"six": []}}}]})",
                  "devices[0].rpc.programStateScripts: state \"six\"" },
        BadJson { "PollWords", R"({"devices": [{"rpc": {"verifyScript": [{"dataWords": -2}]}}]})",
                  "devices[0].rpc.verifyScript[0].dataWords" },
        BadJson { "FaultKey", R"({"devices": [{"faults": {"unplugAt": 1}}]})", "devices[0].faults: unknown key" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Bus is shared by the whole process, so the test clears it at both ends.
TEST (Bus, HoldsTheDevicesAddedAndLoaded)
{
    auto& bus = Bus::instance();
    bus.clear();

    std::string error;
    // The first device is valid and only the second is bad; the bus staying empty shows a failed
    // load keeps none of the devices it had already read.
    EXPECT_FALSE (bus.loadJson (R"({"devices": [{}, {"vendorID": "x"}]})", error));
    EXPECT_TRUE (bus.devices().empty()) << "a bad file adds nothing";

    // devices() hands back the same pointer add returned, and loaded devices are placed after it.
    auto added = bus.add (DeviceConfig {});
    ASSERT_TRUE (bus.loadJson (R"({"devices": [{"productID": 7}]})", error)) << error;
    const auto devices = bus.devices();
    ASSERT_EQ (devices.size(), 2u);
    EXPECT_EQ (devices[0], added);
    EXPECT_EQ (devices[1]->config().productID, 7);

    bus.clear();
    EXPECT_TRUE (bus.devices().empty());
}

TEST (Bus, LoadsTheEnvironmentFileOnce)
{
    auto& bus = Bus::instance();
    bus.clear();

    // TempDir ends in a path separator, so the file name is appended directly.
    const std::string path = ::testing::TempDir() + "kavra_sim_devices.json";
    std::ofstream (path) << R"({"devices": [{"vendorID": "0x4444"}]})";
    ASSERT_EQ (setenv ("KAVRA_SIM_DEVICES", path.c_str(), 1), 0);

    std::string error;
    ASSERT_TRUE (Bus::loadFromEnvironment (error)) << error;
    ASSERT_EQ (bus.devices().size(), 1u);
    EXPECT_EQ (bus.devices()[0]->config().vendorID, 0x4444);

    // The second call still reports success but loads nothing, so the count stays at one.
    EXPECT_TRUE (Bus::loadFromEnvironment (error));
    EXPECT_EQ (bus.devices().size(), 1u);

    bus.clear();
    std::remove (path.c_str());
}

// Loading happens once per process, so each bad file is tried in a fresh one.
TEST (BusDeathTest, BadEnvironmentFileIsReported)
{
    // The threadsafe style re-runs the test binary for each child, so every child starts without
    // the once-only load already done by earlier tests.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const std::string path = ::testing::TempDir() + "kavra_sim_devices_bad.json";
    std::ofstream (path) << R"({"devices": [{"vendorID": true}]})";

    // The second strings are regular expressions matched against the child's stderr, hence the
    // escaped brackets and dot; both name the file before the problem.
    const std::pair<std::string, const char*> cases[] = {
        { path, "kavra_sim_devices_bad.json: devices\\[0\\]\\.vendorID: expected an integer" },
        { path + ".missing", "missing: cannot read the file" },
    };

    for (const auto& [file, message] : cases)
    {
        // The child prints the error and exits with 3 only when loading failed and the bus is
        // still empty; any other outcome exits with 0 and fails the check.
        EXPECT_EXIT (
            {
                setenv ("KAVRA_SIM_DEVICES", file.c_str(), 1);
                std::string error;
                const bool loaded = Bus::loadFromEnvironment (error);
                std::fprintf (stderr, "%s\n", error.c_str());
                std::exit (loaded || ! Bus::instance().devices().empty() ? 0 : 3);
            },
            ::testing::ExitedWithCode (3), message);
    }

    std::remove (path.c_str());
}
