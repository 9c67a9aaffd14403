/*
 * Tests that the archive is found as a named RT_RCDATA resource inside a PE executable and,
 * failing that, as a package file beside it. Each test writes bytes built by PeFixture into a
 * fresh temporary folder. It then calls findArchiveResource or locatePackageOfExecutable and
 * checks the PackageLocation that call fills, reading the located span back from disk where the
 * bytes matter. Every built executable also carries a KAVRAUPDATER entry holding different bytes,
 * so a match on the wrong entry shows up as a wrong length or content.
 */
#include "PeFixture.h"
#include "platform/win/startup/ArchiveResource.h"

#include <gtest/gtest.h>

namespace
{
// Nine bytes against five in otherBytes, so a length check alone tells which resource was located.
const std::vector<uint8_t> archiveBytes { 'K', 'v', '*', 'Z', 1, 2, 3, 4, 5 };
const std::vector<uint8_t> otherBytes { 'o', 't', 'h', 'e', 'r' };

// KAVRAUPDATER comes first, so the search must pass over a non-matching named entry before
// reaching the wanted one.
PeFixture executableWithArchive (std::u16string name = u"ARCHIVE")
{
    PeFixture pe;
    pe.rcData = { { u"KAVRAUPDATER", { { 0, otherBytes } } }, { std::move (name), { { 0, archiveBytes } } } };
    return pe;
}

class ArchiveResourceTest : public ::testing::Test
{
protected:
    juce::File write (const std::vector<uint8_t>& bytes, const juce::String& name = "Tool.exe")
    {
        auto file = folder.getFile().getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    static std::vector<uint8_t> readAt (const juce::File& file, const PackageLocation& at)
    {
        juce::FileInputStream in (file);
        in.setPosition (at.baseOffset);
        std::vector<uint8_t> bytes (at.length);
        in.read (bytes.data(), (int) bytes.size());
        return bytes;
    }

    // The temporary file's path is used as a folder: SetUp creates the directory and TearDown
    // removes it with its contents, so each test starts empty.
    juce::TemporaryFile folder;
    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (ArchiveResourceTest, FindsTheArchiveDataInPlace)
{
    const auto exe = write (executableWithArchive().build());
    PackageLocation location;
    ASSERT_TRUE (findArchiveResource (exe, location));
    EXPECT_EQ (location.file, exe);
    EXPECT_EQ (location.length, archiveBytes.size());
    // The data sits behind the tree's directories and data entries, so its offset lies beyond
    // where the section's raw data begins.
    EXPECT_GT (location.baseOffset, PeFixture::rawDataOffset);
    EXPECT_EQ (readAt (exe, location), archiveBytes);
}

TEST_F (ArchiveResourceTest, NameMatchesIgnoringCaseAndCharactersAboveAscii)
{
    // The last two names have one character above ASCII inserted (É, Ł) and still match, so such
    // characters take no part in the comparison.
    for (auto name : { u"archive", u"ArChIvE", u"ARC\u00C9HIVE", u"AR\u0141CHIVE" })
    {
        PackageLocation location;
        EXPECT_TRUE (findArchiveResource (write (executableWithArchive (name).build()), location))
            << juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name));
    }
    // A longer name, a shorter one and an unrelated one all fail, so the whole name must match.
    for (auto name : { u"ARCHIVES", u"ARCHIV", u"RCDATA" })
    {
        PackageLocation location;
        EXPECT_FALSE (findArchiveResource (write (executableWithArchive (name).build()), location));
    }
}

TEST_F (ArchiveResourceTest, FirstLanguageIsUsed)
{
    auto pe = executableWithArchive();
    // The first language holds nine bytes and the second five; a length of nine shows the first
    // was taken.
    pe.rcData[1].languages = { { 0x0409, archiveBytes }, { 0x0407, otherBytes } };
    PackageLocation location;
    ASSERT_TRUE (findArchiveResource (write (pe.build()), location));
    EXPECT_EQ (location.length, archiveBytes.size());
}

TEST_F (ArchiveResourceTest, ForeignOrDamagedExecutablesAreNotSearched)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
    };
    // Each case breaks one part of an otherwise findable executable. 0x80 is where PeFixture puts
    // the PE header. Cutting at 0x100 ends the file before the section headers, which start at
    // 0x178 for PE32. rawDataOffset + 40 keeps the root directory and only part of the type
    // directory's header.
    const Case cases[] = {
        { "PE32+", [] { auto pe = executableWithArchive(); pe.magic = 0x20B; return pe.build(); } },
        { "no .rsrc section", [] { auto pe = executableWithArchive(); pe.withResourceSection = false; return pe.build(); } },
        { "RT_RCDATA not a directory", [] { auto pe = executableWithArchive(); pe.rcDataTypeIsData = true; return pe.build(); } },
        { "no entry named Archive", [] { auto pe = executableWithArchive (u"Other"); return pe.build(); } },
        { "directory where data belongs", [] { auto pe = executableWithArchive(); pe.rcData[1].languageIsDirectory = true; return pe.build(); } },
        { "no MZ mark", [] { auto b = executableWithArchive().build(); b[0] = 'Z'; return b; } },
        { "no PE mark", [] { auto b = executableWithArchive().build(); b[0x80] = 'X'; return b; } },
        { "cut before the sections", [] { auto b = executableWithArchive().build(); b.resize (0x100); return b; } },
        { "cut inside the resource tree", [] { auto b = executableWithArchive().build(); b.resize (PeFixture::rawDataOffset + 40); return b; } },
        { "empty file", [] { return std::vector<uint8_t>(); } },
    };
    for (const auto& c : cases)
    {
        // Seeded with values that a failed search must leave as they are; file and offset are
        // checked afterwards.
        PackageLocation location { juce::File ("/untouched"), 7, 9 };
        EXPECT_FALSE (findArchiveResource (write (c.bytes()), location)) << c.what;
        EXPECT_EQ (location.file, juce::File ("/untouched")) << c.what;
        EXPECT_EQ (location.baseOffset, 7u) << c.what;
    }
}

TEST_F (ArchiveResourceTest, PackageBesideTheExecutableWhenThereIsNoResource)
{
    struct Case
    {
        const char* executable;
        const char* package;
    };
    // Tool.new.exe maps to Tool.new.kz, so only the last extension is replaced; Tool, which has
    // none, gains .kz.
    for (const auto& c : { Case { "Tool.exe", "Tool.kz" }, Case { "Tool.new.exe", "Tool.new.kz" }, Case { "Tool", "Tool.kz" } })
    {
        // Just MZ is far too short to be a PE, so no resource is found and the neighbouring
        // package is used.
        const auto exe = write ({ 'M', 'Z' }, c.executable);
        const auto package = write ({ 1, 2, 3, 4, 5, 6 }, c.package);
        PackageLocation location;
        juce::String missing;
        ASSERT_TRUE (locatePackageOfExecutable (exe, location, missing)) << c.executable;
        EXPECT_EQ (location.file, package);
        EXPECT_EQ (location.baseOffset, 0u);
        EXPECT_EQ (location.length, 6u);
        package.deleteFile();
    }
}

TEST_F (ArchiveResourceTest, ResourceWinsOverThePackageBesideIt)
{
    const auto exe = write (executableWithArchive().build());
    write ({ 1, 2, 3 }, "Tool.kz");
    PackageLocation location;
    juce::String missing;
    ASSERT_TRUE (locatePackageOfExecutable (exe, location, missing));
    EXPECT_EQ (location.file, exe);
}

TEST_F (ArchiveResourceTest, FolderInThePackagesPlaceCountsAsMissing)
{
    const auto exe = write ({ 'M', 'Z' });
    folder.getFile().getChildFile ("Tool.kz").createDirectory();
    PackageLocation location;
    juce::String missing;
    EXPECT_FALSE (locatePackageOfExecutable (exe, location, missing));
    // On failure, missing receives the full path where the package was expected, even though a
    // folder exists there.
    EXPECT_EQ (missing, folder.getFile().getChildFile ("Tool.kz").getFullPathName());
}
