// Where the program looks for its update package.

#include "app/PackageLocation_Bundle.h"

#include <gtest/gtest.h>

namespace
{
class PackageLocationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // The bytes are zeros; only the size matters, because a found location's length is compared
    // with the file's size.
    juce::File makeFile (const juce::String& relativePath, int bytes)
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (juce::MemoryBlock ((size_t) bytes, true).getData(), (size_t) bytes);
        return file;
    }

    const juce::File folder = juce::File::createTempFile ("kavra-location");
};

struct LocationCase
{
    const char* what;
    const char* bundle;                 // made a folder when it ends in ".app", else a file
    std::vector<std::pair<const char*, int>> files;   // size -1: a folder
    const char* found;                  // null: not found
    const char* missing;
};

// The cases show the order of the lookup: the Archive file inside a ".app" folder first, then the
// bundle's name with its extension swapped for ".kz" beside it ("tool.bin" becomes "tool.kz"). A
// directory at either path counts as absent. When nothing is found, the path reported is always
// the one beside the bundle.
TEST_F (PackageLocationTest, InsideTheBundleFirstThenBesideIt)
{
    const std::vector<LocationCase> cases = {
        { "inside only", "KAVRA-Updater.app", { { "KAVRA-Updater.app/Contents/Resources/Archive", 11 } },
          "KAVRA-Updater.app/Contents/Resources/Archive", nullptr },
        { "inside wins", "KAVRA-Updater.app",
          { { "KAVRA-Updater.app/Contents/Resources/Archive", 12 }, { "KAVRA-Updater.kz", 13 } },
          "KAVRA-Updater.app/Contents/Resources/Archive", nullptr },
        { "folder inside", "KAVRA-Updater.app",
          { { "KAVRA-Updater.app/Contents/Resources/Archive", -1 }, { "KAVRA-Updater.kz", 14 } },
          "KAVRA-Updater.kz", nullptr },
        { "beside only", "KAVRA-Updater.app", { { "KAVRA-Updater.kz", 15 } }, "KAVRA-Updater.kz", nullptr },
        { "executable as bundle", "KAVRA-Updater", { { "KAVRA-Updater.kz", 16 } }, "KAVRA-Updater.kz", nullptr },
        { "extension replaced", "tool.bin", { { "tool.kz", 17 } }, "tool.kz", nullptr },
        { "neither", "KAVRA-Updater.app", {}, nullptr, "KAVRA-Updater.kz" },
        { "folder beside", "KAVRA-Updater", { { "KAVRA-Updater.kz", -1 } }, nullptr, "KAVRA-Updater.kz" },
        { "bundle's own folder", "KAVRA-Updater.app", { { "KAVRA-Updater.app/Contents/Resources", -1 } },
          nullptr, "KAVRA-Updater.kz" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty folder, so files from earlier cases cannot satisfy a
        // later one.
        folder.deleteRecursively();
        folder.createDirectory();

        const auto bundle = folder.getChildFile (c.bundle);
        if (juce::String (c.bundle).endsWith (".app"))
            bundle.createDirectory();
        else
            makeFile (c.bundle, 100);

        for (auto& [path, size] : c.files)
        {
            if (size < 0)
                folder.getChildFile (path).createDirectory();
            else
                makeFile (path, size);
        }

        PackageLocation location;
        // Preset to a non-zero value so a successful lookup is seen to write 0.
        location.baseOffset = 99;
        juce::String missing;
        const bool found = locatePackageInBundle (bundle, location, missing);

        EXPECT_EQ (found, c.found != nullptr);
        if (c.found != nullptr)
        {
            EXPECT_EQ (location.file, folder.getChildFile (c.found));
            EXPECT_EQ (location.baseOffset, 0u);
            // For example, the "inside only" case expects a length of 11, the size makeFile gave
            // that file.
            EXPECT_EQ ((juce::int64) location.length, folder.getChildFile (c.found).getSize());
            EXPECT_TRUE (missing.isEmpty());
        }
        else
        {
            // On failure only the reported path is checked; the location's fields are left
            // untested.
            EXPECT_EQ (missing, folder.getChildFile (c.missing).getFullPathName());
        }
    }
}

TEST (PackageLocation, ProgramLooksBesideItsOwnExecutable)
{
    // The test executable itself, which has no package beside it, so the lookup must fail and
    // report where it looked.
    const auto self = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    PackageLocation location;
    juce::String missing;

    ASSERT_FALSE (locatePackage (location, missing));
    // The executable's extension is dropped before ".kz" is added: a program named "tests.exe"
    // would be looked for as "tests.kz".
    EXPECT_EQ (missing, self.getParentDirectory().getChildFile (self.getFileNameWithoutExtension() + ".kz").getFullPathName());
}
} // namespace
