// kzverify: what it says of a device's range dump against the image the package holds.

#include "PackageFiles.h"

#include <gtest/gtest.h>

using namespace kavra::test;

namespace
{
// The image lies in a word memory: an odd last byte shares its word with a padding byte
// that the device must hold as 0xFF, as erased memory does.
TEST (KzVerify, DumpAgainstImage)
{
    const auto odd = binary (101), even = binary (100);
    const auto dumpOf = [] (std::vector<uint8_t> image, std::vector<uint8_t> after, int changedByte = -1)
    {
        if (changedByte >= 0)
            image[(size_t)changedByte] ^= 0x5A;
        image.insert (image.end(), after.begin(), after.end());
        return image;
    };

    const struct
    {
        const char* what;
        std::vector<uint8_t> image, dump;
        juce::String output;
        int exitCode;
    } cases[] = {
        {"odd image, padding 0xFF", odd, dumpOf (odd, {0xFF}), "OK image0\n", 0},
        {"odd image, the range goes on", odd, dumpOf (odd, {0xFF, 0x00, 0x12}), "OK image0\n", 0},
        {"odd image, padding 0x00", odd, dumpOf (odd, {0x00}), "MISMATCH image0 at byte 101\n", 1},
        {"odd image, padding 0xFE", odd, dumpOf (odd, {0xFE, 0xFF}), "MISMATCH image0 at byte 101\n", 1},
        {"odd image, the dump ends with its last byte", odd, dumpOf (odd, {}), "MISMATCH image0 at byte 101\n", 1},
        {"odd image, a byte differs", odd, dumpOf (odd, {0xFF}, 3), "MISMATCH image0 at byte 3\n", 1},
        {"even image, no padding", even, dumpOf (even, {0x00}), "OK image0\n", 0},
    };

    PackageFiles files;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto package = files.write (build (packageOf (0x0200, {c.image})));
        const auto memory = package.getSiblingFile (package.getFileNameWithoutExtension() + "-memory");
        ASSERT_TRUE (memory.createDirectory());
        ASSERT_TRUE (memory.getChildFile ("device1-range-00000000.bin").replaceWithData (c.dump.data(), c.dump.size()));

        juce::ChildProcess kzverify;
        ASSERT_TRUE (kzverify.start (juce::StringArray{KZVERIFY, package.getFullPathName(), memory.getFullPathName()},
                                     juce::ChildProcess::wantStdOut));
        EXPECT_EQ (kzverify.readAllProcessOutput(), c.output);
        EXPECT_TRUE (kzverify.waitForProcessToFinish (10000));
        EXPECT_EQ ((int)kzverify.getExitCode(), c.exitCode);
        memory.deleteRecursively();
    }
}
} // namespace
