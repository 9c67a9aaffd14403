/*
 * Tests that a simulated device, made while KAVRA_SIM_DUMP names a folder, writes its configured
 * ranges as binary files there once certain requests arrive. The fixture builds a device with two
 * ranges, drives it with the hand-built requests of RawRequests.h, and then lists and reads the
 * folder. Each test gets a folder named after the process ID, removed before and after. A dump
 * that cannot be written must not stop the device from answering.
 */
#include "RawRequests.h"
#include "usbsim/SimDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace usbsim;
namespace fs = std::filesystem;

namespace
{
// A device made while KAVRA_SIM_DUMP names a fresh folder, and what that folder holds.
class RangeDumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process ID keeps concurrent test processes apart, and removing the folder first
        // drops leftovers from an earlier run.
        folder = fs::temp_directory_path() / ("kavra-range-dump-" + std::to_string (::getpid()));
        fs::remove_all (folder);
        makeDevice (folder);
    }

    void TearDown() override { fs::remove_all (folder); }

    // The variable is looked at when the device is made.
    void makeDevice (const fs::path& dumpFolder)
    {
        ::setenv ("KAVRA_SIM_DUMP", dumpFolder.c_str(), 1);
        // Range B starts at high word 0x0003, so address 0x00030010 lies 0x10 words into it.
        config.rpc.ranges = { { 0x0001, 0x0002, 1, "A" }, { 0x0003, 0x0004, 2, "B" } };
        // Unsetting the variable right after construction keeps devices made by other tests from
        // dumping.
        device = std::make_unique<Device> (config);
        ::unsetenv ("KAVRA_SIM_DUMP");
    }

    // Writes one request and reads one reply of up to 512 bytes. A failed read fails the test,
    // which is how these tests see that the device keeps answering even when a dump fails.
    void transact (const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE (device->bulkOut (outEndpoint, bytes.data(), (uint32_t) bytes.size()));
        uint8_t reply[512];
        uint32_t received = 0;
        ASSERT_TRUE (device->bulkIn (inEndpoint, reply, sizeof (reply), received)) << "the device still answers";
    }

    // Begins at a word address and sends the words as one block.
    void program (uint32_t address, const std::vector<uint16_t>& words)
    {
        // The 32-bit address goes as two words, low half first: 0x00030010 is sent as 0x0010,
        // 0x0003.
        transact (request (0x1001, { (uint16_t) address, (uint16_t) (address >> 16) }));
        const auto block = littleEndian (words);
        // The 0x1003 announce carries the block's byte count and a count of 1. It gets no reply of
        // its own, so it is written without a read, and only the block after it is answered.
        const auto announce = request (0x1003, {}, (uint16_t) block.size(), 1);
        ASSERT_TRUE (device->bulkOut (outEndpoint, announce.data(), (uint32_t) announce.size()));
        transact (block);
    }

    // Returns bare file names, or none when the folder was never created.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;

        if (fs::exists (folder))
            for (auto& entry : fs::directory_iterator (folder))
                names.push_back (entry.path().filename().string());

        return names;
    }

    std::vector<uint8_t> dump (const std::string& name) const
    {
        std::ifstream in (folder / name, std::ios::binary);
        // Reads the whole file; a missing file gives an empty vector.
        return { std::istreambuf_iterator<char> (in), {} };
    }

    fs::path folder;
    DeviceConfig config;
    std::unique_ptr<Device> device;
};
} // namespace

TEST_F (RangeDumpTest, EndAndDoneWriteTheProgrammedRangeWhole)
{
    // The dump covers words from 0x00030000, so the two words land at bytes 0x20 to 0x23. Bytes
    // 0x1E to 0x25 then show one untouched word on each side.
    program (0x00030010, { 0x0201, 0x0403 });
    EXPECT_TRUE (files().empty()) << "no dump before the end of programming";

    transact (request (0x1002));
    const auto names = files();
    ASSERT_EQ (names.size(), 1u) << "only range B, and no temporary file left behind";
    const auto& name = names[0];
    EXPECT_EQ (name.rfind ("device", 0), 0u);
    EXPECT_NE (name.find ("-range-00030000.bin"), std::string::npos) << name;

    auto bytes = dump (name);
    // The whole range is written: 0x10000 words of two bytes each.
    ASSERT_EQ (bytes.size(), 2u * 0x10000);
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 0x1E, bytes.begin() + 0x26),
               (std::vector<uint8_t> { 0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF })) << "little-endian words, 0xFFFF elsewhere";

    // A second pass writes word 0 and is dumped by 0x1004 into the same file, which must still
    // hold byte 0x22 from the first pass.
    program (0x00030000, { 0xBEEF });
    transact (request (0x1004));
    bytes = dump (name);
    EXPECT_EQ (files().size(), 1u);
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin(), bytes.begin() + 2), (std::vector<uint8_t> { 0xEF, 0xBE }))
        << "done writes the range again";
    EXPECT_EQ (bytes[0x22], 3) << "earlier words stay";
}

TEST_F (RangeDumpTest, BeginOutsideEveryRangeWritesNothing)
{
    // High word 0x0002 lies in neither range as configured, so no request here may create a file.
    program (0x00020000, { 1 });
    transact (request (0x1002));
    transact (request (0x1004));
    EXPECT_TRUE (files().empty());
}

TEST_F (RangeDumpTest, UnwritableFolderLeavesTheDeviceAnswering)
{
    // A plain file where a folder is needed makes the dump path impossible to create; that file
    // must remain the folder's only entry.
    fs::create_directories (folder);
    std::ofstream (folder / "file") << "in the way";
    makeDevice (folder / "file" / "dumps");

    program (0x00010000, { 1 });
    transact (request (0x1002));
    transact (request (0x1004));
    EXPECT_EQ (files(), std::vector<std::string> { "file" });
}
