// findArchiveResource on the real cross-built executable: the package must be found
// where the resource compiler put it. The expected place is where the package file's
// own bytes lie inside the executable, found without reading any PE structure.
#include "platform/win/startup/ArchiveResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<char> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}
} // namespace

TEST (ExecutableResourceTest, ArchiveIsFoundWhereTheResourceCompilerPlacedIt)
{
    const juce::File executable (KAVRA_WINDOWS_EXE);
    const auto exe = bytesOf (executable);
    const auto package = bytesOf (juce::File (KAVRA_WINDOWS_PACKAGE));
    ASSERT_FALSE (package.empty());

    const auto at = std::search (exe.begin(), exe.end(), package.begin(), package.end());
    ASSERT_NE (at, exe.end()) << "the package's bytes are not in the executable";
    ASSERT_EQ (std::search (at + 1, exe.end(), package.begin(), package.end()), exe.end())
        << "the package's bytes lie twice in the executable";

    PackageLocation location;
    ASSERT_TRUE (findArchiveResource (executable, location));
    EXPECT_EQ (location.file, executable);
    EXPECT_EQ (location.baseOffset, (uint32_t) (at - exe.begin()));
    EXPECT_EQ (location.length, (uint32_t) package.size());
}
