// Package descriptions as kzwrite reads them, and the sample package they describe.

#include "PackageFiles.h"
#include "archive/QelZip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace kavra::test;

namespace
{
// The sample package holds five images, and the loader must give them back in directory order with
// each one's name, title, label, range kind, load address, storage and timestamp.
TEST (KzDescription, SamplePackageLoadsWithEveryKind)
{
    PackageFiles files;
    // An empty file is written first so that the sample package has a path among the fixture's
    // temporary files, which go away with it.
    const auto file = files.write (std::vector<uint8_t>{});
    ASSERT_TRUE (writeSamplePackage (file));

    QelZip zip;
    // The whole file is the archive: base offset 0 and the file's size as the length.
    ASSERT_TRUE (zip.load (file, 0, (uint32_t)file.getSize()));
    // One row per expected slot, in directory order; compressed only says whether the slot's
    // compressedSize is nonzero, not how large it is.
    const struct
    {
        const char* name;
        const char* title;
        const char* label;
        uint16_t kind;
        uint32_t address;
        bool compressed;
    } expected[] = {
        {"firmware.bin", "Main Firmware", "Firmware V1.02", 1, 0x000000, true},
        {"sounds.bnk", "Piano Sounds", "Soundbank V1.20 (Format 6020 2.5) reloc names (@0010:0)", 16, 0x100000, false},
        {"demo.bnk", "Demo Songs", "Demobank (@0020:0)", 6, 0x200000, true},
        {"styles.bnk", "Styles", "Stylebank", 4, 0x300000, false},
        {"rhythms.bnk", "", "Rhythmbank", 8, 0x400000, true},
    };
    // The count must match before the loop indexes expected[i]; as an ASSERT it ends the test on a
    // mismatch, so no row past the table is read.
    ASSERT_EQ (zip.numFiles, std::size (expected));
    for (uint32_t i = 0; i < zip.numFiles; ++i)
    {
        const auto& slot = zip.files[i];
        // Every failure below is tagged with the slot's name, so a report shows which image went
        // wrong.
        SCOPED_TRACE (slot.name);
        EXPECT_EQ (slot.name, expected[i].name);
        EXPECT_EQ (slot.title, expected[i].title);
        EXPECT_EQ (slot.typeLabel, expected[i].label);
        EXPECT_EQ (slot.rangeKind, expected[i].kind);
        EXPECT_EQ (slot.loadAddress, expected[i].address);
        // A stored image leaves compressedSize at 0 in its slot, so a nonzero value stands for a
        // compressed one.
        EXPECT_EQ (slot.compressedSize != 0, expected[i].compressed);
        // Timestamps step by 100 seconds per image: the fifth slot, i = 4, expects 1700000400.
        EXPECT_EQ (slot.timestamp, 1700000000u + 100 * i);
    }
}

// The description covers the package keys, three kinds of image and a damage list, then checks
// that what is parsed also loads.
TEST (KzDescription, KeysVersionsDamageAndFiles)
{
    PackageFiles files;
    // The file image's content is read from this file, so its 10 bytes become that image's content
    // size.
    const auto raw = files.write (std::vector<uint8_t>{'R', 'A', 'W', ' ', 'd', 'a', 't', 'a', '!', '!'});
    const auto json = R"({ "version": "0x0210", "directoryOffset": 20, "entryStride": 14, "prefix": 3,
        "images": [ { "name": "fw", "kind": "firmware", "size": "0x1000", "signature": "0x1234", "encrypted": true,
                      "version": "3.10", "rangeKind": 7, "loadAddress": "0x70000" },
                    { "name": "raw", "kind": "file", "path": ")" +
                      raw.getFileName() + R"(" },
                    { "name": "old", "kind": "legacy-stylebank", "address": 65536, "compressed": true, "level": 9 } ] })";

    Description d;
    // The "path" of the file image is resolved against the folder passed here, the one the raw
    // file sits in.
    const auto parsed = parseDescription (json, raw.getParentDirectory(), d);
    ASSERT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    EXPECT_EQ (d.package.version, 0x0210);
    EXPECT_EQ (d.package.directoryOffset, 20);
    EXPECT_EQ (d.package.entryStride, 14);
    EXPECT_EQ (d.prefix, 3u);
    ASSERT_EQ (d.package.images.size(), 3u);
    // images[1] is the "file" image, whose content must be the 10 bytes read from disk.
    EXPECT_EQ (d.package.images[1].content.size(), 10u);

    const auto out = files.write (std::vector<uint8_t>{});
    ASSERT_TRUE (writeDescribed (out, d));
    QelZip zip;
    // A prefix of 3 puts 3 filler bytes before the package, so the loader gets base 3 and a length
    // 3 short of the file.
    ASSERT_TRUE (zip.load (out, 3, (uint32_t)out.getSize() - 3));
    ASSERT_EQ (zip.numFiles, 3u);
    // The label is built from the firmware image's "version" 3.10 and its "encrypted" flag.
    EXPECT_EQ (zip.files[0].typeLabel, "Firmware (2nd, encrypted) V3.10");
    EXPECT_EQ (zip.files[0].rangeKind, 7u);
    EXPECT_EQ (zip.files[0].loadAddress, 0x70000u);
    EXPECT_EQ (zip.files[1].typeLabel, "Binary file");
    // The address 65536 is 0x10000 and shows as @0001, as 0x100000 shows as @0010 in the sample
    // package.
    EXPECT_EQ (zip.files[2].typeLabel, "Legacy Stylbank (@0001:0)");

    // Damage named in the description: the package is refused.
    Description damaged;
    // An image named "a" with no other keys is enough for a package, and with no "path" the base
    // folder is not used, so an empty one is passed.
    ASSERT_TRUE (
        parseDescription (R"({ "images": [ { "name": "a" } ], "damage": [ "bad-magic" ] })", {}, damaged).wasOk());
    // This overwrites the same out file the earlier load read; zip is reused and must refuse the
    // new content.
    ASSERT_TRUE (writeDescribed (out, damaged));
    // With the "bad-magic" damage the loader refuses the package.
    EXPECT_FALSE (zip.load (out, 0, (uint32_t)out.getSize()));
}

// Each case pairs a faulty description with its exact message; errors about an image name its
// index, as in "image 0:".
TEST (KzDescription, MistakesAreNamed)
{
    const struct
    {
        const char* json;
        const char* error;
    } cases[] = {
        {R"([1, 2])", "the description is not a JSON object"},
        {R"({ "images": [] })", "\"images\" must list at least one image"},
        {R"({ "version": "two", "images": [ {} ] })", "\"version\" is not a number"},
        {R"({ "version": 70000, "images": [ {} ] })", "\"version\" is out of range"},
        {R"({ "images": [ { "kind": "cake" } ] })", "image 0: \"kind\" is not a known kind of image"},
        {R"({ "images": [ { "compressed": 1 } ] })", "image 0: \"compressed\" is not true or false"},
        {R"({ "images": [ { "kind": "file", "path": "no such file" } ] })", "image 0: \"path\" cannot be read"},
        {R"({ "images": [ {} ], "damage": [ "dents" ] })", "unknown damage \"dents\""},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        Description d;
        // The temp directory is the base folder, so the "no such file" path in one case resolves
        // there to a file that cannot be read.
        const auto parsed = parseDescription (c.json, juce::File::getSpecialLocation (juce::File::tempDirectory), d);
        EXPECT_TRUE (parsed.failed());
        // The message is compared in full, so its wording is part of what parseDescription
        // guarantees.
        EXPECT_EQ (parsed.getErrorMessage(), c.error);
    }
}
// An image that cannot be compressed (level 12 is none) stops the package: no file is written,
// and a file already there is left as it was.
TEST (KzDescription, ImageThatCannotBeCompressedWritesNoPackage)
{
    // The description parses; the failure only comes when the images are built, since level 12 is
    // not a level that can be used.
    Description d;
    ASSERT_TRUE (parseDescription (
                     R"({ "images": [ { "name": "a" }, { "name": "fw", "compressed": true, "level": 12 } ] })", {}, d)
                     .wasOk());
    // build reports the failure by itself, naming the image and the level.
    EXPECT_EQ (build (d.package).error, "image \"fw\" cannot be compressed at level 12");

    PackageFiles files;
    const auto earlier = files.write (std::vector<uint8_t>{'o', 'l', 'd'});
    // A sibling name made by appending ".kz" to the temporary file's name; the test expects no
    // file there at its end.
    const auto fresh = earlier.getSiblingFile (earlier.getFileName() + ".kz");
    // The same failure is tried on a file that already exists and on one that does not.
    for (const auto& out : {earlier, fresh})
    {
        SCOPED_TRACE (out.getFileName());
        const auto written = writeDescribed (out, d);
        EXPECT_EQ (written.getErrorMessage(), "image \"fw\" cannot be compressed at level 12");
        // writePackage also refuses a build that failed, rather than writing its bytes.
        EXPECT_FALSE (writePackage (out, build (d.package)));
    }
    // The existing file still holds exactly its three bytes "old".
    EXPECT_EQ (earlier.loadFileAsString(), "old");
    EXPECT_FALSE (fresh.exists());
}

// Files this process writes end at the given size, for one scope: a write past it fails
// part-way, as on a full disk (the signal that would end the process is ignored).
class FileSizeLimit
{
public:
    // Only the soft limit rlim_cur is lowered and the hard limit is kept, so the destructor can
    // raise it again; with SIGXFSZ ignored, a write past the limit returns an error to the writer
    // instead of ending the test process.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
        // std::signal returns the previous handler, kept so the destructor can put it back.
        savedSignal = std::signal (SIGXFSZ, SIG_IGN);
    }

    // Restores the limit and the handler saved by the constructor, so writes after the scope are
    // no longer cut short.
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, savedSignal);
    }

private:
    // The limits as they were before the constructor lowered them.
    rlimit saved{};
    void (*savedSignal) (int) = SIG_DFL;
};

// A new, empty folder in the temp directory, created on construction and deleted with its contents
// on destruction, so counting its children shows only what the writer left there.
struct TemporaryFolder
{
    TemporaryFolder() { file.createDirectory(); }
    ~TemporaryFolder() { file.deleteRecursively(); }

    // getNonexistentChildFile picks a name not in use, so the folder starts empty.
    const juce::File file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kz", "");
};

// kzwrite writes through a temporary file: a write that fails part-way reports the failure
// and leaves the package already there byte for byte, with nothing else in its folder.
TEST (KzDescription, WriteThatFailsPartWayLeavesThePackageAsItWas)
{
    // Two image sizes, 40000 and 6000 bytes, so that the cut-off write falls at a different point
    // in the writing of each.
    const struct
    {
        const char* what;
        const char* json;
    } cases[] = {
        {"the data goes past the buffer: a write fails", R"({ "images": [ { "name": "a", "size": 40000 } ] })"},
        {"the data fits the buffer: only the last flush fails", R"({ "images": [ { "name": "a", "size": 6000 } ] })"},
    };

    const TemporaryFolder folder;
    const auto target = folder.file.getChildFile ("package.kz");
    // The target starts as the sample package; before keeps its bytes to compare after each failed
    // write.
    ASSERT_TRUE (writeSamplePackage (target));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Description d;
        ASSERT_TRUE (parseDescription (c.json, {}, d).wasOk());
        // The limit is half the built package's size, so the write always stops part-way: a
        // 6100-byte package, for example, gets a 3050-byte limit.
        const auto size = build (d.package).bytes.size();

        juce::Result written = juce::Result::ok();
        {
            // The limit lives only in this inner block, so reading the package back and the next
            // case's build run without it.
            const FileSizeLimit limit (size / 2);
            written = writeDescribed (target, d);
        }

        // The failure is reported with the target's full path.
        EXPECT_EQ (written.getErrorMessage(), "cannot write " + target.getFullPathName());
        juce::MemoryBlock after;
        ASSERT_TRUE (target.loadFileAsData (after));
        // Byte-for-byte comparison: the failed write must not have touched the existing package.
        EXPECT_TRUE (after == before) << "the package changed: " << after.getSize() << " bytes, was "
                                      << before.getSize();
        // Exactly one entry, the package itself: no temporary file is left behind in the folder.
        EXPECT_EQ (folder.file.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// Options after an --image apply to that image, and relative file names resolve against the folder
// passed to parseArguments.
TEST (KzDescription, CommandLineOptions)
{
    PackageFiles files;
    // soundBank with default setup gives the 1024-byte content checked below; b is 300 bytes of
    // binary data.
    const auto a = files.write (soundBank ({}));
    const auto b = files.write (binary (300));
    const auto folder = a.getParentDirectory();

    Description d;
    juce::File output;
    const auto parsed = parseArguments (
        juce::StringArray{"--output",   "out.kz",  "--version", "0x0210",        "--entry-stride", "14",
                          "--prefix",   "4",       "--image",   a.getFileName(), "--title",        "Sounds",
                          "--kind",     "16",      "--load",    "0x100000",      "--time",         "1700000000",
                          "--compress", "--level", "9",         "--image",       b.getFileName(),  "--name",
                          "data",       "--store"},
        folder, d, output);
    ASSERT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    // The relative "out.kz" is resolved against the same folder as the images.
    EXPECT_EQ (output, folder.getChildFile ("out.kz"));
    EXPECT_EQ (d.package.version, 0x0210);
    EXPECT_EQ (d.package.entryStride, 14);
    EXPECT_EQ (d.prefix, 4u);
    ASSERT_EQ (d.package.images.size(), 2u);
    const auto& first = d.package.images[0];
    EXPECT_EQ (first.name, a.getFileName().toStdString());
    // --title sets the optional title; the second image, given no --title, keeps it unset rather
    // than empty.
    EXPECT_EQ (first.title, std::optional<std::string> ("Sounds"));
    EXPECT_EQ (first.content.size(), 1024u);
    EXPECT_TRUE (first.compressed);
    EXPECT_EQ (first.level, 9);
    EXPECT_EQ (first.rangeKind, 16);
    EXPECT_EQ (first.loadAddress, 0x100000u);
    EXPECT_EQ (first.timestamp, 1700000000u);
    EXPECT_EQ (d.package.images[1].name, "data");
    EXPECT_FALSE (d.package.images[1].title.has_value());
    // --store keeps the second image uncompressed.
    EXPECT_FALSE (d.package.images[1].compressed);

    // Each mistake pairs arguments with the start of its message, since some messages go on with a
    // path, as after "cannot read ".
    const struct
    {
        juce::StringArray args;
        const char* error;
    } mistakes[] = {
        {{"--image", "x"}, "cannot read "},
        {{"--output", "o.kz", "--name", "n"}, "--name comes before any --image"},
        {{"--output", "o.kz", "--compress"}, "--compress comes before any --image"},
        {{"--output", "o.kz", "--version"}, "--version needs a value"},
        {{"--output", "o.kz", "--version", "0x10000"}, "--version takes a number up to 65535, not 0x10000"},
        {{"--output", "o.kz", "--image", a.getFileName(), "--level", "ten"}, "--level takes a number up to 9, not ten"},
        {{"--output", "o.kz", "--image", a.getFileName(), "--colour", "red"}, "unknown option --colour"},
        {{"--image", a.getFileName()}, "--output is missing"},
        {{"--output", "o.kz"}, "no --image given"},
    };
    for (auto& m : mistakes)
    {
        SCOPED_TRACE (m.args.joinIntoString (" "));
        // d and output are reused from the good parse; only the failure and its message are
        // checked.
        const auto result = parseArguments (m.args, folder, d, output);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith (m.error)) << result.getErrorMessage();
    }
}
} // namespace
