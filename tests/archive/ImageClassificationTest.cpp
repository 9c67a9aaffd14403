// Classification of images: each rule, its exact label and the address suffix, stored
// and compressed alike, and the bounds: bytes past the data read as 0xFF, and compressed
// blocks that do not fit their entry are never inflated.

#include "PackageFiles.h"
#include "archive/QelZip.h"

#include <gtest/gtest.h>

using namespace kavra::test;

namespace
{
// Expected classification of one image; the fields are compared one-to-one with an ArchivedFile by
// expectOutcome.
struct Outcome
{
    uint32_t type;
    uint16_t kind;
    uint32_t address;
    juce::String label;
    uint16_t signature = 0;
};

void expectOutcome (const QelZip::ArchivedFile& slot, const Outcome& expected)
{
    // EXPECT rather than ASSERT, so every mismatched field is reported, not just the first.
    EXPECT_EQ (slot.typeLabel, expected.label);
    EXPECT_EQ (slot.imageType, expected.type);
    EXPECT_EQ (slot.rangeKind, expected.kind);
    EXPECT_EQ (slot.loadAddress, expected.address);
    EXPECT_EQ (slot.signatureWord, expected.signature);
}

uint16_t word (const std::vector<uint8_t>& bytes, size_t index)
{
    // Little-endian word at a word index: bytes 0x34, 0x12 at index 0 give 0x1234.
    return (uint16_t)(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Sets W(3) so that the words of the image add up to 0 (minus what the rest will add).
std::vector<uint8_t> balanced (std::vector<uint8_t> bytes, uint16_t restSum = 0)
{
    // W(3) is cleared first so its old value is not counted. A trailing odd byte is in no word and
    // is left out of the sum.
    putWord (bytes, 3, 0);
    uint32_t sum = restSum;
    for (size_t i = 0; i < bytes.size() / 2; ++i)
        sum += word (bytes, i);
    // The complement brings the low 16 bits of the total to zero: a sum of 0x1234 gives W(3) =
    // 0xEDCC. A sum already ending in 0x0000 gives 0x10000, which the cast turns into 0.
    putWord (bytes, 3, (uint16_t)(0x10000 - (sum & 0xFFFF)));
    return bytes;
}

template <typename Edit> std::vector<uint8_t> edited (std::vector<uint8_t> bytes, Edit edit)
{
    edit (bytes);
    return bytes;
}

// Defaults yield the "V1.20 (Format 6020 ...)" labels and the "(@0012:0)" suffix, which shows the
// high 16 bits of the address.
SoundBankSetup bank (uint16_t flags, std::string format = "6020", std::string version = "1.20",
                    uint32_t address = 0x00120000)
{
    SoundBankSetup setup;
    setup.flags = flags;
    setup.format = std::move (format);
    setup.version = std::move (version);
    setup.address = address;
    return setup;
}

class Classification : public ::testing::Test
{
protected:
    // The image's bytes (or its block) lie after 6 filler bytes, at archive base 2 and
    // data offset 4, and the bytes after them follow in the file.
    QelZip::ArchivedFile& classify (const std::vector<uint8_t>& content, bool compressed,
                                    const std::vector<uint8_t>& after = {})
    {
        // A compressed case passes the content's own size as the image size and the block's size
        // as compressedSize. A stored case passes compressedSize 0.
        const auto data = compressed ? compressedBlock (content) : content;
        // Base 2 plus data offset 4 is 6, which skips exactly the 6 filler bytes written before
        // the data.
        return classifyAt (files.write (data, 6, after), 2, 4, (uint32_t)content.size(),
                           compressed ? (uint32_t)data.size() : 0);
    }

    QelZip::ArchivedFile& classifyAt (const juce::File& file, uint32_t base, uint32_t offset, uint32_t size,
                                      uint32_t compressedSize)
    {
        // The fields are preset to 99 so that an expected 0 proves updateImageType wrote them
        // rather than leaving cleared values.
        slot.clear();
        slot.packageFile = file;
        slot.archiveBase = base;
        slot.dataOffset = offset;
        slot.size = size;
        slot.compressedSize = compressedSize;
        slot.rangeKind = 99;
        slot.loadAddress = 99;
        slot.signatureWord = 99;
        slot.updateImageType();
        return slot;
    }

    PackageFiles files;
    QelZip::ArchivedFile slot;
};

enum Stored
{
    both,
    storedOnly,
    compressedOnly
};

struct Case
{
    const char* what;
    std::vector<uint8_t> content;
    Outcome expected;
    Stored how = both;
    std::vector<uint8_t> after{};
};

// Each case is classified stored and compressed unless it says otherwise.
class ClassificationRules : public Classification
{
protected:
    void check (const std::vector<Case>& cases)
    {
        for (auto& c : cases)
        {
            for (bool compressed : {false, true})
            {
                // storedOnly skips the compressed run and compressedOnly skips the stored run;
                // both runs happen by default.
                if ((compressed && c.how == storedOnly) || (!compressed && c.how == compressedOnly))
                    continue;
                SCOPED_TRACE (juce::String (c.what) + (compressed ? " (compressed)" : " (stored)"));
                expectOutcome (classify (c.content, compressed, c.after), c.expected);
            }
        }
    }
};

TEST_F (ClassificationRules, TooSmallAndPlainData)
{
    // An empty image is type 0 and an 8-byte one type 1, both "unknown file"; at 100 bytes plain
    // data becomes type 2. "No bytes" runs stored only.
    check ({
        {"no bytes", {}, {0, 0, 0, "unknown file"}, storedOnly},
        {"eight bytes", binary (8), {1, 0, 0, "unknown file"}},
        {"plain data", binary (100), {2, 0, 0, "Binary file"}},
        {"plain data of 64 KiB", binary (65536, 7), {2, 0, 0, "Binary file"}},
        // Compresses about a thousandfold, close to what deflate can reach at all.
        {"4 MiB of zeros", std::vector<uint8_t> (4 << 20, 0), {2, 0, 0, "Binary file"}},
    });
}

TEST_F (ClassificationRules, Firmware)
{
    // Each FirmwareSetup here lists size, signature word, encrypted, legacy and version, in that
    // order, as the cases use them.
    FirmwareSetup main{4096};
    main.version = "1.02";
    FirmwareSetup encrypted{4096, 0x4B56, true};
    FirmwareSetup second{4096, 0x1234};
    FirmwareSetup secondEncrypted{4096, 0x1234, true, false, "2.00"};
    FirmwareSetup legacy{4096, 0x4B56, false, true, "1.02"};
    FirmwareSetup zeroVersionWord{4096, 0x4B56, false, false, std::string ("12\0\0", 4)};
    FirmwareSetup odd{4097, 0x4B56, false, false, "1.02"};
    FirmwareSetup oneSumBlock{2048, 0x4B56, false, false, "1.02"};

    // The signature 0x4B56 gives range kind 1 and types 3, 4 or 5; another signature, here 0x1234,
    // gives types 6 or 7 with that word as the range kind. At 0xFFFF words a legacy image is still
    // recognised. At 0x20000 bytes, 0x10000 words, the legacy variant falls back to plain binary.
    check ({
        {"main", firmware (main), {4, 1, 0, "Firmware V1.02", 0x4B56}},
        {"main, encrypted", firmware (encrypted), {5, 1, 0, "Firmware (encrypted)", 0x4B56}},
        {"second", firmware (second), {6, 0x1234, 0, "Firmware (2nd)", 0x1234}},
        {"second, encrypted", firmware (secondEncrypted), {7, 0x1234, 0, "Firmware (2nd, encrypted) V2.00", 0x1234}},
        {"legacy", firmware (legacy), {3, 1, 0, "Legacy Firmware V1.02", 0x4B56}},
        {"a version word of 0", firmware (zeroVersionWord), {4, 1, 0, "Firmware", 0x4B56}},
        {"odd size: the last byte is in no word", firmware (odd), {4, 1, 0, "Firmware V1.02", 0x4B56}},
        {"odd size, other last byte",
         edited (firmware (odd), [] (auto& b) { b.back() ^= 0x5A; }),
         {4, 1, 0, "Firmware V1.02", 0x4B56}},
        {"exactly one 2048-byte sum block", firmware (oneSumBlock), {4, 1, 0, "Firmware V1.02", 0x4B56}},
        {"0xFFFF words", firmware ({0x1FFFE}), {4, 1, 0, "Firmware", 0x4B56}},
        {"0xFFFF words, W(2) = 5", firmware ({0x1FFFE, 0x4B56, false, true}), {3, 1, 0, "Legacy Firmware", 0x4B56}},
        {"0x20000 bytes", firmware ({0x20000}), {4, 1, 0, "Firmware", 0x4B56}},
        {"0x20000 bytes needs W(2) = 1", firmware ({0x20000, 0x4B56, false, true}), {2, 0, 0, "Binary file"}},
        {"sum 0 but W(1) not the word count",
         edited (firmware (main),
                 [] (auto& b)
                 {
                     // The +1 and -1 cancel in the word sum, so only the word-count check can
                     // reject this image.
                     putWord (b, 1, (uint16_t)(word (b, 1) + 1));
                     putWord (b, 3, (uint16_t)(word (b, 3) - 1));
                 }),
         {2, 0, 0, "Binary file"}},
        {"sum not 0", edited (firmware (main), [] (auto& b) { b[100] ^= 1; }), {2, 0, 0, "Binary file"}},
    });
}

TEST_F (ClassificationRules, SoundBanks)
{
    // 463 bytes, a size the rules below expect to fall back to "Binary file".
    const auto smallBank = []
    {
        auto setup = bank (0);
        setup.size = 463;
        return soundBank (setup);
    };
    const auto versions = [] (uint8_t major, uint8_t minor)
    {
        auto setup = bank (0);
        setup.major = major;
        setup.minor = minor;
        return soundBank (setup);
    };

    // The labels show how flags map: 0x08 alone adds NAND2k (type 10, kind 17), 0x18 gives NAND4k
    // (type 11, kind 18), and 0x10 or 0x02 alone add nothing. Any format other than 6020 gives
    // type 8. Version text is cut to six characters, format bytes print unsigned, address 0 drops
    // the suffix, and 0xABCD1234 shows as "@ABCD:0".
    check ({
        {"flags 0x21",
         soundBank (bank (0x21)),
         {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) reloc names (@0012:0)"}},
        {"flags 0x18",
         soundBank (bank (0x18)),
         {11, 18, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) NAND4k (@0012:0)"}},
        {"flags 0x08",
         soundBank (bank (0x08)),
         {10, 17, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) NAND2k (@0012:0)"}},
        {"flags 0x10", soundBank (bank (0x10)), {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) (@0012:0)"}},
        {"flags 0x04",
         soundBank (bank (0x04)),
         {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) encParam (@0012:0)"}},
        {"flags 0x06",
         soundBank (bank (0x06)),
         {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) encAES (@0012:0)"}},
        {"flags 0x02", soundBank (bank (0x02)), {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) (@0012:0)"}},
        {"flags 0x3F",
         soundBank (bank (0x3F)),
         {11, 18, 0x00120000, "Soundbank V1.20 (Format 6020 2.5) reloc names encAES NAND4k (@0012:0)"}},
        {"another format",
         soundBank (bank (0x21, "6021")),
         {8, 16, 0x00120000, "Soundbank V1.20 (Format 6021 2.5) reloc names (@0012:0)"}},
        {"short format, NAND2k",
         soundBank (bank (0x08, "60")),
         {8, 17, 0x00120000, "Soundbank V1.20 (Format 60 2.5) NAND2k (@0012:0)"}},
        {"no version text",
         soundBank (bank (0, "6020", "")),
         {9, 16, 0x00120000,
          "Soundbank (Format 6020 2.5)"
          " (@0012:0)"}},
        {"six version characters",
         soundBank (bank (0, "6020", "1.20abc")),
         {9, 16, 0x00120000, "Soundbank V1.20ab (Format 6020 2.5) (@0012:0)"}},
        {"format bytes unsigned",
         versions (255, 0),
         {9, 16, 0x00120000, "Soundbank V1.20 (Format 6020 255.0) (@0012:0)"}},
        {"address 0", soundBank (bank (0, "6020", "1.20", 0)), {9, 16, 0, "Soundbank V1.20 (Format 6020 2.5)"}},
        {"address 0xABCD1234",
         soundBank (bank (0, "6020", "1.20", 0xABCD1234)),
         {9, 16, 0xABCD1234, "Soundbank V1.20 (Format 6020 2.5) (@ABCD:0)"}},
        {"463 bytes are too few", smallBank(), {2, 0, 0, "Binary file"}},
    });
}

TEST_F (ClassificationRules, DemoAndLegacySoundBanks)
{
    // A DmV4 demo bank needs 48 bytes (47 fails), and a DmV3 one gets no address. In a legacy
    // sound bank the address word sits in the high half, with 0x0083 in the low half: 0x0030 gives
    // 0x00300083. The 0x0083 marker is found at word 189 but not at word 192.
    check ({
        {"DmV4", demoBank (48, '4', 0x00200000), {16, 6, 0x00200000, "Demobank (@0020:0)"}},
        {"DmV3 has no address", demoBank (4096, '3', 0x00200000), {16, 6, 0, "Demobank"}},
        {"DmV of 47 bytes", demoBank (47, '4'), {2, 0, 0, "Binary file"}},
        {"DmX", edited (demoBank (64), [] (auto& b) { b[2] = 'X'; }), {2, 0, 0, "Binary file"}},
        {"legacy sound bank", legacySoundBank (400, 0, 0x0030), {8, 16, 0x00300083, "Legacy Soundbank (@0030:0)"}},
        {"0x0083 at word 189", legacySoundBank (400, 62, 0x0001), {8, 16, 0x00010083, "Legacy Soundbank (@0001:0)"}},
        {"the first 0x0083 decides",
         edited (legacySoundBank (400, 5, 0x0031),
                 [] (auto& b)
                 {
                     putWord (b, 63, 0x0083);
                     putWord (b, 64, 0x0099);
                 }),
         {8, 16, 0x00310083, "Legacy Soundbank (@0031:0)"}},
        {"0x0083 at word 192 is not looked at",
         edited (legacySoundBank (400, 0),
                 [] (auto& b)
                 {
                     // With W(3) set to 0x0084 and 0x0083 placed only at word 192, no marker is
                     // found and the image stays plain binary.
                     putWord (b, 3, 0x0084);
                     putWord (b, 192, 0x0083);
                 }),
         {2, 0, 0, "Binary file"}},
    });
}

TEST_F (ClassificationRules, StyleAndRhythmBanks)
{
    // The StyD index must be below the word count: a 1024-byte bank has 512 words, so an index of
    // 512 fails. In an 8200-byte bank, index 4094 keeps both words inside the header and 4095 does
    // not. RtV1 needs 34 bytes; the 33-byte case sets W(4) to 16, its own word count, so only the
    // size rejects it.
    check ({
        {"StyC and StyD", styleBank (1024, 100), {14, 4, 0, "Stylebank"}},
        {"StyD index not below the word count",
         edited (styleBank (1024, 100), [] (auto& b) { putLong (b, 6, 512); }),
         {2, 0, 0, "Binary file"}},
        {"StyD's second word past the header", styleBank (8200, 4095), {2, 0, 0, "Binary file"}},
        {"StyD just inside the header", styleBank (8200, 4094), {14, 4, 0, "Stylebank"}},
        {"RtV1", rhythmBank (512), {17, 8, 0, "Rhythmbank"}},
        {"RtV1 of 34 bytes", rhythmBank (34, 6, 2), {17, 8, 0, "Rhythmbank"}},
        {"RtV1 of 33 bytes",
         edited (rhythmBank (34, 6, 2),
                 [] (auto& b)
                 {
                     b.pop_back();
                     putWord (b, 4, 16);
                 }),
         {2, 0, 0, "Binary file"}},
        {"RtV1 with another word count",
         edited (rhythmBank (512), [] (auto& b) { putWord (b, 4, 255); }),
         {2, 0, 0, "Binary file"}},
    });
}

TEST_F (ClassificationRules, OlderBankLayouts)
{
    // Type and kind depend on the layout; an address of 0xFFFF has a zero high half and shows
    // "@0000:0". A span must stay below the word count: 512 bytes is 256 words, so 255 passes and
    // 256 fails. In an 8200-byte bank a table of 2045 words passes and 2046 fails.
    check ({
        {"demo bank with titles",
         legacyBank (LegacyBank::demoWithTitles, 512),
         {15, 6, 0x00400000, "Legacy Demobank with Titles (@0040:0)"}},
        {"demo bank", legacyBank (LegacyBank::demo, 512), {12, 6, 0x00400000, "Legacy Demobank (@0040:0)"}},
        {"style bank", legacyBank (LegacyBank::style, 512), {13, 4, 0x00400000, "Legacy Stylbank (@0040:0)"}},
        {"address 0x0000FFFF",
         legacyBank (LegacyBank::demo, 512, 0xFFFF),
         {12, 6, 0xFFFF, "Legacy Demobank (@0000:0)"}},
        {"style bank whose W(a + 4) is not 0",
         edited (legacyBank (LegacyBank::style, 512), [] (auto& b) { putWord (b, 25, 1); }),
         {2, 0, 0, "Binary file"}},
        {"span of 255 words",
         legacyBank (LegacyBank::demo, 512, 0x00400000, 10, 255),
         {12, 6, 0x00400000, "Legacy Demobank (@0040:0)"}},
        {"span not below the word count",
         legacyBank (LegacyBank::demo, 512, 0x00400000, 10, 256),
         {2, 0, 0, "Binary file"}},
        {"table of 2045 words",
         legacyBank (LegacyBank::demo, 8200, 0x00400000, 2045),
         {12, 6, 0x00400000, "Legacy Demobank (@0040:0)"}},
        {"table of 2046 words", legacyBank (LegacyBank::demo, 8200, 0x00400000, 2046), {2, 0, 0, "Binary file"}},
    });
}

// Bytes past the data read as 0xFF: no rule matches on data that is not there, and a
// version index read from nothing means no version.
TEST_F (ClassificationRules, BytesPastTheDataReadAsErased)
{
    // W(25), the style test word, lies just past the image; zeros follow in the file.
    const auto shortStyle = edited (legacyBank (LegacyBank::style, 64), [] (auto& b) { b.resize (50); });

    // A stored image's version index is word 1023 of its first 2048-byte read, here
    // from the bytes after it; a compressed image of under 2048 bytes has none.
    auto small = edited (firmware ({100}),
                         [] (auto& b)
                         {
                             putWord (b, 10, 0x2E31);
                             putWord (b, 11, 0x3230);
                         });
    // Rebalanced after the edits, so the sum rule still holds.
    small = balanced (small);
    std::vector<uint8_t> indexAfter (2048, 0);
    // The image is 100 bytes, so byte 1946 of what follows lands at byte 2046 of the 2048-byte
    // read, the low byte of word 1023. Its value 10 points the version index at W(10).
    indexAfter[2046 - 100] = 10;

    // A compressed image's second version word past its end.
    auto lastWord = edited (firmware ({4096}),
                            [] (auto& b)
                            {
                                // The index points at the last word, 2047, so the second version
                                // word, 2048, lies past the 4096-byte image.
                                putWord (b, 1023, 2047);
                                putWord (b, 2047, 0x3231);
                            });
    lastWord = balanced (lastWord);

    // Past the data, each missing byte reads as 0xFF. For the 9-byte firmware, the 0xFF read at
    // byte 10 gives the encrypted type. A compressed image reads its second version word as two
    // 0xFF characters; a stored image reads no version at all.
    check ({
        {"style word past the image", shortStyle, {2, 0, 0, "Binary file"}, both, std::vector<uint8_t> (16, 0)},
        {"byte 10 past a 9-byte firmware", firmware ({9}), {5, 1, 0, "Firmware (encrypted)", 0x4B56}},
        {"version index from the bytes after the image",
         small,
         {4, 1, 0, "Firmware V1.02", 0x4B56},
         storedOnly,
         indexAfter},
        {"version index past the file's end", small, {4, 1, 0, "Firmware", 0x4B56}, storedOnly},
        {"no version below 2048 bytes", small, {4, 1, 0, "Firmware", 0x4B56}, compressedOnly, indexAfter},
        {"second version word past the image",
         lastWord,
         {4, 1, 0, "Firmware V12" + juce::String::charToString (0xFF) + juce::String::charToString (0xFF), 0x4B56},
         compressedOnly},
        {"second version word past the blocks read", lastWord, {4, 1, 0, "Firmware", 0x4B56}, storedOnly},
    });
}

TEST_F (Classification, StoredImageCutShortByTheFileEnd)
{
    // The file holds the first 2048 words of a 4096-word firmware; the rest reads 0xFFFF.
    const uint16_t restSum = (uint16_t)(2048 * 0xFFFFu);
    auto image = balanced (firmware ({8192}), 0);
    // Only the first 4096 bytes go into the file; rebalancing with restSum keeps the total,
    // including the words read as 0xFFFF, at zero.
    image.resize (4096);
    image = balanced (image, restSum);
    expectOutcome (classifyAt (files.write (image), 0, 0, 8192, 0), {4, 1, 0, "Firmware", 0x4B56});

    // A size of nearly 4 GiB over a 4 KiB file: summed at once, without reading on.
    const uint32_t hugeWords = 0x7FFFFFFF;
    auto huge = firmware ({4096});
    putWord (huge, 1, 0xFFFF);
    putWord (huge, 2, 0x7FFF);
    // An index of 0xFFFF points past anything read, so the label carries no version.
    putWord (huge, 1023, 0xFFFF);
    // The words past the 4096-byte file are summed as a count times 0xFFFF; uint32 wrap-around
    // does not change the low 16 bits that the check uses.
    huge = balanced (huge, (uint16_t)((hugeWords - 2048) * 0xFFFFu));
    expectOutcome (classifyAt (files.write (huge), 0, 0, 0xFFFFFFFE, 0), {4, 1, 0, "Firmware", 0x4B56});

    // The image lies wholly past the file's end: every byte reads 0xFF.
    expectOutcome (classifyAt (files.write (binary (100)), 0, 4096, 100, 0), {2, 0, 0, "Binary file"});
}

TEST_F (Classification, CompressedBlocksThatDoNotFitAreNotInflated)
{
    const auto content = binary (100);
    const auto block = compressedBlock (content);
    const auto blockSize = (uint32_t)block.size();
    // Final block, dynamic codes, HLIT 30.
    const std::vector<uint8_t> hlit30{'z', 'F', 'E', 'D', 100, 0, 0, 0, 16, 0, 0, 0, 0xF5, 0, 0, 0};

    const struct
    {
        const char* what;
        std::vector<uint8_t> fileBytes;
        uint32_t offset, size, compressedSize;
        const char* label;
    } cases[] = {
        {"fits", block, 0, 100, blockSize, "Binary file"},
        {"compressed size below 12", block, 0, 100, 8, "Decompression failed: -1"},
        {"total size above the compressed size", block, 0, 100, blockSize - 1, "Decompression failed: -1"},
        {"expected size other than the image's", block, 0, 101, blockSize, "Decompression failed: -1"},
        {"bad magic", edited (block, [] (auto& b) { b[0] = 'Z'; }), 0, 100, blockSize, "Decompression failed: -1"},
        {"block cut short by the file's end", edited (block, [] (auto& b) { b.pop_back(); }), 0, 100, blockSize,
         "Decompression failed: -1"},
        {"block past the file's end", block, 4096, 100, blockSize, "Decompression failed"},
        {"the inflater's own code", hlit30, 0, 100, 16, "Decompression failed: -3"},
        {"nearly 4 GiB claimed by a small block", edited (block, [] (auto& b) { putLong (b, 4, 0xFFFFFF00); }), 0,
         0xFFFFFF00, blockSize, "Decompression failed: -1"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = classifyAt (files.write (c.fileBytes), 0, c.offset, c.size, c.compressedSize);
        EXPECT_EQ (s.typeLabel, c.label);
        // Type 2 only when the block inflated and classified; every failure leaves type 0.
        EXPECT_EQ (s.imageType, juce::String (c.label) == "Binary file" ? 2u : 0u);
        EXPECT_EQ (s.rangeKind, 0u);
        EXPECT_EQ (s.loadAddress, 0u);
        EXPECT_EQ (s.signatureWord, 0u);
    }
}

TEST_F (Classification, UnreadablePackageFile)
{
    const auto missing = files.write (binary (100)).getSiblingFile ("missing.kz");
    // A file that cannot be read gives type 1 for a non-empty image and type 0 for an empty one,
    // the same as the size rules for real files.
    expectOutcome (classifyAt (missing, 0, 0, 100, 0), {1, 0, 0, "unknown file"});
    expectOutcome (classifyAt (missing, 0, 0, 0, 0), {0, 0, 0, "unknown file"});
    // A directory in the package file's place is treated like a missing file.
    expectOutcome (classifyAt (missing.getParentDirectory(), 0, 0, 100, 0), {1, 0, 0, "unknown file"});
}
} // namespace
