// The loader: directory layouts of every version, the header's limits and the damaged
// packages it refuses, shared names, Latin-1 names and the entries' own values.

#include "PackageFiles.h"
#include "archive/QelZip.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavra::test;

namespace
{
// The fixture's files keep written packages alive for the whole test, and one zip is reused, so a
// later load in a test replaces an earlier one.
class QelZipLoad : public ::testing::Test
{
protected:
    // Loads the whole file as the archive, from base offset 0.
    bool load (const juce::File& file) { return zip.load (file, 0, (uint32_t)file.getSize()); }

    PackageFiles files;
    QelZip zip;
};

// An image with the given name and content and every other field left at its default.
Image named (std::string name, std::vector<uint8_t> content)
{
    Image image;
    image.name = std::move (name);
    image.content = std::move (content);
    return image;
}

// For each version, build must place entries at firstEntry and then every stride bytes; extended
// says whether the entries carry title, range kind, load address and timestamp. For 0x0210 the
// package's offset and stride are in 2-byte words: offset 6 and stride 13 give entries at 12, 38
// and 64.
TEST_F (QelZipLoad, EveryVersionPlacesItsDirectory)
{
    const struct
    {
        uint16_t version, directoryOffset, entryStride;
        size_t firstEntry, stride;
        bool extended;
    } cases[] = {
        {0x0000, 0, 0, 8, 16, false},   {0x0100, 0, 0, 8, 16, false},
        {0x0101, 0, 0, 8, 32, false},   {0x01FF, 0, 0, 8, 32, false},
        {0x0200, 0, 0, 8, 32, true},    {0x020F, 0, 0, 8, 32, true},
        {0x0210, 8, 16, 16, 32, true},  {0x0210, 6, 13, 12, 26, true},
        {0x0210, 40, 20, 80, 40, true}, // first entry beyond the first 32 bytes
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.version) + " at " + juce::String (c.directoryOffset));
        // Each image is filled from a different value, so the three contents differ.
        auto package = packageOf (c.version, {binary (100, 1), binary (50, 2), binary (30, 3)});
        package.directoryOffset = c.directoryOffset;
        package.entryStride = c.entryStride;
        for (size_t i = 0; i < 3; ++i)
        {
            auto& image = package.images[i];
            image.title = "Title " + std::to_string (i);
            image.rangeKind = (uint16_t)(4 + i);
            // Each image gets a distinct address: i = 2 gives 0x00300000.
            image.loadAddress = 0x00100000u * (uint32_t)(i + 1);
            image.timestamp = 1600000000u + (uint32_t)i;
        }
        package.images[0].compressed = true;
        const auto built = build (package);
        ASSERT_EQ (built.entryAt,
                   (std::vector<size_t>{c.firstEntry, c.firstEntry + c.stride, c.firstEntry + 2 * c.stride}));

        const auto file = files.write (built);
        // Entries without extended fields take their timestamp from the file's modification time,
        // in whole seconds.
        const auto fileSeconds = (uint32_t)(file.getLastModificationTime().toMilliseconds() / 1000);
        ASSERT_TRUE (load (file));
        ASSERT_EQ (zip.numFiles, 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            const auto& slot = zip.files[i];
            EXPECT_EQ (slot.name, "image" + juce::String (i));
            EXPECT_EQ (slot.packageFile, file);
            EXPECT_EQ (slot.archiveBase, 0u);
            EXPECT_EQ (slot.dataOffset, built.dataAt[i]);
            EXPECT_EQ (slot.size, package.images[i].content.size());
            EXPECT_EQ (slot.compressedSize, i == 0 ? built.get32 (built.entryAt[0] + 4) : 0u);
            EXPECT_EQ (slot.typeLabel, "Binary file");
            EXPECT_EQ (slot.imageType, 2u);
            // Without extended fields, title, range kind and load address stay empty or zero
            // whatever the package holds.
            EXPECT_EQ (slot.title, c.extended ? "Title " + juce::String (i) : juce::String());
            EXPECT_EQ (slot.rangeKind, c.extended ? 4 + i : 0u);
            EXPECT_EQ (slot.loadAddress, c.extended ? 0x00100000u * (i + 1) : 0u);
            EXPECT_EQ (slot.timestamp, c.extended ? 1600000000u + i : fileSeconds);
        }
    }
}

// An entry stride shorter than the entry: each entry is read where it falls.
TEST_F (QelZipLoad, OverlappingEntriesAreReadAsTheyFall)
{
    // A stride of 7 words is 14 bytes, shorter than one entry, so entry 1 starts inside entry 0.
    auto package = packageOf (0x0210, {binary (100, 1), binary (60, 2)});
    package.entryStride = 7; // 14 bytes: entry 1 overwrites entry 0's extended fields
    package.images[1].rangeKind = 9;
    package.images[1].loadAddress = 0x00300000;
    const auto built = build (package);
    ASSERT_TRUE (load (files.write (built)));

    ASSERT_EQ (zip.numFiles, 2u);
    EXPECT_EQ (zip.files[0].size, 100u);
    // Entry 0's extended fields are entry 1's first bytes: its data offset and sizes.
    EXPECT_EQ (zip.files[0].rangeKind, built.dataAt[1] / 2);
    EXPECT_EQ (zip.files[0].loadAddress, 60u << 16);
    EXPECT_EQ (zip.files[1].size, 60u);
    EXPECT_EQ (zip.files[1].rangeKind, 9u);
    EXPECT_EQ (zip.files[1].loadAddress, 0x00300000u);
}

// Image data that reads as a well-formed name from its first and its third byte on, so that
// only the header region's bound refuses a name or title found there.
std::vector<uint8_t> nameLikeData()
{
    // The 15 characters are followed by zeros, so a NUL ends the text whether it is read from byte
    // 0 or from byte 2.
    const std::string text = "past-the-region";
    std::vector<uint8_t> data (64, 0);
    std::copy (text.begin(), text.end(), data.begin());
    return data;
}

TEST_F (QelZipLoad, HeaderLimitsAndDamagedPackages)
{
    // small builds a good two-image package whose first image holds nameLikeData; damaged and
    // withCount return factories, so each case builds its own package when it runs.
    const auto small = [] { return build (packageOf (0x0200, {nameLikeData(), binary (64, 2)})); };
    const auto damaged = [small] (Damage what)
    {
        return [small, what]
        {
            auto b = small();
            damage (b, what);
            return b;
        };
    };
    const auto withCount = [] (uint16_t count)
    {
        return [count]
        {
            std::vector<std::vector<uint8_t>> contents (count, binary (10, 3));
            return build (packageOf (0x0200, contents));
        };
    };

    // accepted is what load must return and files is the count left afterwards; every refused case
    // expects 0.
    const struct
    {
        const char* what;
        std::function<Built()> make;
        bool accepted;
        uint32_t files;
    } cases[] = {
        {"two images", small, true, 2},
        {"bad magic", damaged (Damage::badMagic), false, 0},
        {"version 0x0211", damaged (Damage::versionTooNew), false, 0},
        {"no entries", damaged (Damage::noEntries), false, 0},
        {"64 entries", damaged (Damage::tooManyEntries), false, 0},
        {"63 entries", withCount (63), true, 63},
        {"first data offset 0", damaged (Damage::firstDataOffsetZero), false, 0},
        {"first block past the end", damaged (Damage::firstBlockPastEnd), false, 0},
        {"last name without NUL", damaged (Damage::lastStringWithoutNul), false, 0},
        {"name outside the header region", damaged (Damage::nameOutsideRegion), false, 0},
        {"directory outside the header region", damaged (Damage::directoryOutsideRegion), false, 0},
        {"well-formed second entry past the header region",
         []
         {
             // It names the first image, so that it differs from a good entry only in its place.
             auto b = build (packageOf (0x0200, {std::vector<uint8_t> (64, 0)}));
             // The second entry would lie 32 bytes after the first; 2 is written as the 16-bit
             // value at byte 6, and the second entry's name offset, in words, points at the first
             // image's name.
             const size_t second = b.entryAt[0] + 32;
             b.put16 (6, 2);
             b.put16 (second + 12, (uint16_t)(b.nameAt[0] / 2));
             return b;
         },
         false, 0},
        {"file ends inside the header region", damaged (Damage::truncatedHeader), false, 0},
        {"file ends inside the magic",
         [small]
         {
             auto b = small();
             // Three bytes are fewer than the magic needs.
             b.bytes.resize (3);
             return b;
         },
         false, 0},
        {"file ends before the first entry's sizes",
         [small]
         {
             auto b = small();
             // The file stops 15 bytes in, before the first entry's size fields have all been
             // read.
             b.bytes.resize (15);
             return b;
         },
         false, 0},
        {"0x0210 file ends inside the header",
         []
         {
             // A 0x0210 package cut to 11 bytes ends inside its header.
             auto b = build (packageOf (0x0210, {binary (64, 1)}));
             b.bytes.resize (11);
             return b;
         },
         false, 0},
        {"title outside the header region",
         []
         {
             auto p = packageOf (0x0200, {nameLikeData()});
             p.images[0].title = "t";
             auto b = build (p);
             // The title offset, in words, points one word past the header region, onto data that
             // reads as a well-formed string.
             b.put16 (b.entryAt[0] + 24, (uint16_t)(b.headerRegion / 2 + 1));
             return b;
         },
         false, 0},
        {"title without NUL",
         []
         {
             auto p = packageOf (0x0200, {binary (64, 1)});
             p.images[0].title = "title";
             auto b = build (p);
             damage (b, Damage::lastStringWithoutNul);
             return b;
         },
         false, 0},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A failed load leaves the directory empty, even after a good one.
        ASSERT_TRUE (load (files.write (small())));
        const auto built = c.make();
        // The length the caller names is the untruncated archive's, so only the file is short.
        const auto file = files.write (built);
        // The length named is the larger of the built and the small package's sizes, so a
        // truncated file is still given a full length and only the file's own end can cause a
        // refusal.
        EXPECT_EQ (zip.load (file, 0, (uint32_t)std::max<size_t> (built.bytes.size(), small().bytes.size())),
                   c.accepted);
        EXPECT_EQ (zip.numFiles, c.files);
    }
}

TEST_F (QelZipLoad, FirstBlockMayEndExactlyAtTheLength)
{
    auto package = packageOf (0x0200, {binary (300, 1)});
    package.images[0].compressed = true;
    const auto built = build (package);
    const auto file = files.write (built);
    // The single compressed block ends at its data offset plus its compressed size, read from the
    // entry at byte 4.
    const uint32_t end = (uint32_t)built.dataAt[0] + built.get32 (built.entryAt[0] + 4);

    EXPECT_TRUE (zip.load (file, 0, end));
    // One byte short of the block's end is refused, and the refused load empties the directory.
    EXPECT_FALSE (zip.load (file, 0, end - 1));
    EXPECT_EQ (zip.numFiles, 0u);
}

TEST_F (QelZipLoad, ArchiveInsideALargerFile)
{
    // The package begins after 1001 filler bytes, so it loads only with base 1001; at base 1000
    // the loader meets a filler byte where the package should start.
    auto package = packageOf (0x0100, {soundBank ({}), binary (64, 2)});
    package.images[0].compressed = true;
    const auto built = build (package);
    const auto file = files.write (built, 1001);

    ASSERT_TRUE (zip.load (file, 1001, (uint32_t)built.bytes.size()));
    ASSERT_EQ (zip.numFiles, 2u);
    EXPECT_EQ (zip.files[0].archiveBase, 1001u);
    EXPECT_EQ (zip.files[1].archiveBase, 1001u);
    EXPECT_EQ (zip.files[0].typeLabel, "Soundbank V1.20 (Format 6020 2.5) (@0010:0)");
    EXPECT_EQ (zip.files[1].typeLabel, "Binary file");

    EXPECT_FALSE (zip.load (file, 1000, (uint32_t)built.bytes.size()));
    // Also refused: a base at the file's end, a missing file and a directory.
    EXPECT_FALSE (zip.load (file, (uint32_t)file.getSize(), 100));
    EXPECT_FALSE (zip.load (file.getSiblingFile ("no such package.kz"), 0, 100));
    EXPECT_FALSE (zip.load (file.getParentDirectory(), 0, 4096));
    EXPECT_EQ (zip.numFiles, 0u);
}

// Two entries named "a" share slot 0: the later entry's data, size, kind, address, timestamp and
// type win, while the earlier title stays because the later entry has none.
TEST_F (QelZipLoad, SharedNamesShareOneSlot)
{
    Package package;
    package.images = {named ("a", binary (100, 1)), named ("b", binary (40, 2)), named ("a", soundBank ({}))};
    package.images[0].title = "First";
    package.images[0].rangeKind = 1;
    package.images[2].rangeKind = 16;
    package.images[2].loadAddress = 0x00120000;
    package.images[2].timestamp = 77;
    const auto built = build (package);
    ASSERT_TRUE (load (files.write (built)));

    ASSERT_EQ (zip.numFiles, 2u);
    const auto& a = zip.files[0];
    EXPECT_EQ (a.name, "a");
    EXPECT_EQ (a.title, "First");
    EXPECT_EQ (a.size, 1024u);
    EXPECT_EQ (a.dataOffset, built.dataAt[2]);
    EXPECT_EQ (a.rangeKind, 16u);
    EXPECT_EQ (a.loadAddress, 0x00120000u);
    EXPECT_EQ (a.timestamp, 77u);
    EXPECT_EQ (a.imageType, 9u);
    EXPECT_EQ (zip.files[1].name, "b");

    // A later entry with a title replaces the earlier one.
    package.images[2].title = "Second";
    ASSERT_TRUE (load (files.write (build (package))));
    EXPECT_EQ (zip.files[0].title, "Second");
}

TEST_F (QelZipLoad, NamesAndTitlesAreLatin1)
{
    // Bytes 0xE9 and 0xFF become the code points U+00E9 and U+00FF, one character per byte.
    Package package;
    package.images = {named ("\xE9t\xE9", binary (20, 1)), named ("", binary (20, 2)), named ("plain", binary (20, 3))};
    package.images[0].title = "Caf\xE9 \xFF";
    package.images[1].title = "";
    const auto built = build (package);
    ASSERT_TRUE (load (files.write (built)));

    ASSERT_EQ (zip.numFiles, 3u);
    const juce::juce_wchar eacute = 0xE9;
    EXPECT_EQ (zip.files[0].name, juce::String::charToString (eacute) + "t" + juce::String::charToString (eacute));
    EXPECT_EQ (zip.files[0].title,
               "Caf" + juce::String::charToString (eacute) + " " + juce::String::charToString (0xFF));
    EXPECT_EQ (zip.files[1].name, "");
    EXPECT_EQ (zip.files[1].title, "");
    // An image without a title has offset 0 and reads as empty, the same as the explicit empty
    // title of image 1.
    EXPECT_EQ (zip.files[2].title, ""); // title offset 0
    // The empty name is a real name: looking it up finds slot 1 itself.
    EXPECT_EQ (&zip.getFileSlot (""), &zip.files[1]);
}

// In 0x0200 packages the extended kind 3 and address 0x00500000 replace the classification's; in
// 0x0100 packages the values come from the content, so the sound bank keeps 16 and 0x00120000,
// plain binary gets 0 and 0, and the firmware's kind matches its 0x1234.
TEST_F (QelZipLoad, ExtendedEntriesOverrideTheClassification)
{
    SoundBankSetup bank;
    bank.address = 0x00120000;
    const struct
    {
        uint16_t version;
        std::vector<uint8_t> content;
        uint16_t kind;
        uint32_t address;
    } cases[] = {
        {0x0200, soundBank (bank), 3, 0x00500000},
        {0x0100, soundBank (bank), 16, 0x00120000},
        {0x0100, binary (64), 0, 0},
        {0x0100, firmware ({4096, 0x1234}), 0x1234, 0},
        {0x0200, firmware ({4096, 0x1234}), 3, 0x00500000},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.version) + " kind " + juce::String (c.kind));
        auto package = packageOf (c.version, {c.content});
        package.images[0].rangeKind = 3;
        package.images[0].loadAddress = 0x00500000;
        ASSERT_TRUE (load (files.write (build (package))));
        EXPECT_EQ (zip.files[0].rangeKind, c.kind);
        EXPECT_EQ (zip.files[0].loadAddress, c.address);
    }

    // The classification's label, type and signature stay.
    auto package = packageOf (0x0200, {firmware ({4096, 0x1234})});
    ASSERT_TRUE (load (files.write (build (package))));
    EXPECT_EQ (zip.files[0].typeLabel, "Firmware (2nd)");
    EXPECT_EQ (zip.files[0].imageType, 6u);
    EXPECT_EQ (zip.files[0].signatureWord, 0x1234);
}

TEST_F (QelZipLoad, BasicTimeStampIsTheFileTime)
{
    const auto file = files.write (build (packageOf (0x0101, {binary (64)})));
    // 1234567890123 ms gives a timestamp of 1234567890 seconds, with the milliseconds dropped.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (1234567890123)));
    ASSERT_TRUE (load (file));
    EXPECT_EQ (zip.files[0].timestamp, 1234567890u);
}

TEST_F (QelZipLoad, ReloadLeavesNothingOfTheEarlierPackage)
{
    auto first = packageOf (0x0200, {binary (64, 1)});
    first.images[0].title = "Old title";
    ASSERT_TRUE (load (files.write (build (first))));
    // The slot's runtime fields are set to nonzero values, so the reload must clear them rather
    // than keep them.
    zip.files[0].rangeIndex = 3;
    zip.files[0].progressState = 4;
    zip.files[0].progressPercent = 100;

    ASSERT_TRUE (load (files.write (build (packageOf (0x0200, {binary (64, 2)})))));
    ASSERT_EQ (zip.numFiles, 1u);
    // The new package has no title, so the old one must not remain.
    EXPECT_EQ (zip.files[0].title, "");
    EXPECT_EQ (zip.files[0].rangeIndex, 0u);
    EXPECT_EQ (zip.files[0].progressState, 0u);
    EXPECT_EQ (zip.files[0].progressPercent, 0u);
}
} // namespace
