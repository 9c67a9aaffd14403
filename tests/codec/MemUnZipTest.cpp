/*
 * Feeds MemUnZip deflate streams built field by field with DeflateWriter and framed by zfedBlock,
 * each case giving the result it must return: the output size on success, otherwise a negative
 * value that differs by the check that refused the stream. Each inflation writes into a buffer of
 * exactly the expected size followed by a canary byte, so a write past the bound shows up even
 * when the result is right. Further tests cover end-of-block-only codes of every length, damaged
 * zFED headers, each truncation of a real compressImage stream, and compressedBlockFits.
 */
#include "DeflateWriter.h"
#include "ZlibReference.h"

#include "archive/ImageCompressor.h"
#include "archive/MemUnZip.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr uint8_t canary = 0xA5;

struct Inflation
{
    int32_t result;
    Bytes output;
    bool canaryIntact;
};

// Inflates into a buffer of exactly expectedSize bytes followed by a canary byte.
Inflation inflate (const Bytes& block, uint32_t expectedSize)
{
    // Zeroed output of expectedSize bytes, plus one for the canary.
    Bytes destination (expectedSize + 1, 0);
    destination[expectedSize] = canary;
    const int32_t result = MemUnZip (block.data(), destination.data());
    const bool intact = destination[expectedSize] == canary;
    // The canary is dropped so the output compares directly with the expected text.
    destination.resize (expectedSize);
    return { result, destination, intact };
}

Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

// nlen 257 makes HLIT 0; only end-of-block gets a code.
std::vector<int> onlyEndOfBlock (int length, int nlen = 257)
{
    std::vector<int> lengths ((size_t) nlen, 0);
    lengths[256] = length;
    return lengths;
}

// Literal/length code of just 'a' and 'b' (2 bits) and end-of-block and length 3 (also 2 bits).
std::vector<int> smallLiteralLengths()
{
    // Four 2-bit codes fill the code space; canonical order gives 'a' 00, 'b' 01, end-of-block 10
    // and length symbol 257 11. 258 entries make HLIT 1.
    std::vector<int> lengths (258, 0);
    lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
    return lengths;
}

const std::string fixedText = "a fixed-code block is valid deflate, but images carry dynamic blocks only; "
                              "a fixed-code block is valid deflate, but images carry dynamic blocks only.";

struct InflateCase
{
    std::string name;
    std::function<void (DeflateWriter&)> write;
    uint32_t expectedSize;
    int32_t result;
    std::string output; // checked when result >= 0
};

// Lets gtest print a case as its name instead of the raw bytes of the struct.
void PrintTo (const InflateCase& c, std::ostream* os)
{
    *os << c.name;
}

// Expected results group by the failing check: -1 for block types, running out of data and size
// bounds, -3 for code counts, -4 for a bad code-length code, -5 and -6 for misplaced repeats, -7
// and -8 for bad literal and distance codes, -9 for a missing end-of-block, -10 when no code
// matches the next bits, -11 for a distance past the output.
const std::vector<InflateCase> inflateCases = {
    // Block types other than dynamic.
    { "StoredBlock", [] (DeflateWriter& w) { w.blockHeader (true, 0); w.out.bytes ({ 1, 0, 0xFE, 0xFF, 'a' }); }, 1, -1, "" },
    { "FixedBlock", [] (DeflateWriter& w) { w.blockHeader (true, 1); w.out.bytes ({ 0x4B, 0x04, 0 }); }, 1, -1, "" },
    { "ReservedBlockType", [] (DeflateWriter& w) { w.blockHeader (true, 3); w.out.bytes ({ 0, 0, 0 }); }, 1, -1, "" },
    { "StoredBlockNotFinal", [] (DeflateWriter& w) { w.blockHeader (false, 0); w.out.bytes (Bytes (8, 0)); }, 0, -1, "" },
    // Whole blocks that only their type refuses: zlib's fixed-code block, and dynamic blocks labelled 1 and 3.
    { "FixedBlockFromZlib", [] (DeflateWriter& w) {
          // Compresses fixedText with zlib's fixed codes; the assertions confirm it decodes and is
          // a fixed-code block, and if one fails the test stops at HasFatalFailure.
          const Bytes fixed = zlibref::deflateRawFixed (text (fixedText));
          ASSERT_EQ (zlibref::inflateRaw (fixed, fixedText.size()).data, text (fixedText));
          ASSERT_EQ (zlibref::inflateRaw (fixed, fixedText.size()).blocks.at (0).type, 1);
          w.out.bytes (fixed);
      }, (uint32_t) fixedText.size(), -1, "" },
    { "DynamicBlockTypedFixed", [] (DeflateWriter& w) {
          // A valid dynamic block whose type field says 1; only the type should make it fail.
          w.dynamicHeader (true, smallLiteralLengths(), { 0 }, 1); w.literal ('a'); w.literal ('b'); w.endOfBlock();
      }, 2, -1, "" },
    { "DynamicBlockTypedReserved", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 }, 3); w.literal ('a'); w.literal ('b'); w.endOfBlock();
      }, 2, -1, "" },

    // Code counts.
    { "HlitAndHdist29", [] (DeflateWriter& w) {
          // HLIT 29 and HDIST 29 are the largest valid counts, 286 and 30 codes.
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          // After "kv", length 4 at distance 2 overlaps itself to give "kvkv"; then 258 and 3
          // copies of the last 'v' at distance 1 add 261, 267 bytes in all.
          w.literal ('k'); w.literal ('v'); w.match (4, 2); w.match (258, 1); w.match (3, 1); w.endOfBlock();
      }, 267, 267, "kvkvkv" + std::string (261, 'v') },
    { "Hlit30", [] (DeflateWriter& w) { w.blockHeader (true); w.counts (30, 0, 15); w.out.bytes (Bytes (16, 0)); }, 0, -3, "" },
    { "Hlit31", [] (DeflateWriter& w) { w.blockHeader (true); w.counts (31, 0, 0); w.out.bytes (Bytes (16, 0)); }, 0, -3, "" },
    { "Hdist30WithValidHlit", [] (DeflateWriter& w) { w.blockHeader (true); w.counts (0, 30, 15); w.out.bytes (Bytes (16, 0)); }, 0, -3, "" },
    { "Hdist31", [] (DeflateWriter& w) { w.blockHeader (true); w.counts (29, 31, 15); w.out.bytes (Bytes (16, 0)); }, 0, -3, "" },

    // The code-length code.
    { "CodeLengthCodeIncomplete", [] (DeflateWriter& w) {
          std::vector<int> lengths (19, 0);
          // One 1-bit code uses only half the code space.
          lengths[0] = 1;
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (lengths); w.out.bytes (Bytes (64, 0));
      }, 0, -4, "" },
    { "CodeLengthCodeOverSubscribed", [] (DeflateWriter& w) {
          std::vector<int> lengths (19, 0);
          // Three 1-bit codes need one and a half times the code space.
          lengths[0] = lengths[8] = lengths[18] = 1;
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (lengths); w.out.bytes (Bytes (64, 0));
      }, 0, -4, "" },
    { "CodeLengthCodeWithoutCodes", [] (DeflateWriter& w) {
          // A code-length code with no codes at all, so no length symbol can be read.
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (std::vector<int> (19, 0)); w.out.bytes (Bytes (4, 0));
      }, 0, -10, "" },
    { "CodeLengthCodeWithoutCodesAtEndOfData", [] (DeflateWriter& w) {
          // HCLEN 0 sends just four lengths, and the data ends there.
          w.blockHeader (true); w.counts (0, 0, 0); w.codeLengthCode (std::vector<int> (19, 0), 4);
      }, 0, -1, "" },

    // Code lengths and their repeat codes.
    { "RepeatAsFirstLength", [] (DeflateWriter& w) {
          // Symbol 16 repeats the previous length, but none has been read yet.
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (fullCodeLengthLengths()); w.lengthSymbol (16, 0);
          w.out.bytes (Bytes (64, 0));
      }, 0, -5, "" },
    { "RepeatPreviousPastAnnouncedLengths", [] (DeflateWriter& w) {
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (fullCodeLengthLengths());
          for (int i = 0; i < 256; ++i) w.lengthSymbol (0);
          // HLIT 0 and HDIST 0 announce 258 lengths.
          w.lengthSymbol (1); w.lengthSymbol (16, 0); // 257 + 3 > 258
          w.out.bytes (Bytes (64, 0));
      }, 0, -6, "" },
    { "RepeatZerosPastAnnouncedLengths", [] (DeflateWriter& w) {
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (fullCodeLengthLengths());
          for (int i = 0; i < 256; ++i) w.lengthSymbol (0);
          // 17 with extra 0 means 3 zeros: 256 + 3 = 259.
          w.lengthSymbol (17, 0);
          w.out.bytes (Bytes (64, 0));
      }, 0, -6, "" },
    { "LongZeroRunPastAnnouncedLengths", [] (DeflateWriter& w) {
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (fullCodeLengthLengths());
          w.lengthSymbol (18, 127); w.lengthSymbol (18, 127); // 276 > 258
          w.out.bytes (Bytes (64, 0));
      }, 0, -6, "" },
    { "RepeatsFillingTheLengthsExactly", [] (DeflateWriter& w) {
          // 256 zeros, end-of-block, 3 zeros and one distance code: 261 lengths.
          w.blockHeader (true); w.counts (0, 3, 15); w.codeLengthCode (fullCodeLengthLengths());
          // 138 zeros, then 11 + 107 = 118 more, reach 256; the end-of-block length makes 257, 3
          // zeros make 260 and the distance length 261, which HLIT 0 and HDIST 3 announce exactly.
          w.lengthSymbol (18, 127); w.lengthSymbol (18, 107); w.lengthSymbol (1); w.lengthSymbol (17, 0);
          w.lengthSymbol (1);
          // The only literal/length code, 1 bit long, is 0.
          w.out.code (0, 1); // end of block
      }, 0, 0, "" },
    { "RepeatCountCutOffByEndOfData", [] (DeflateWriter& w) {
          w.blockHeader (true); w.counts (0, 0, 15); w.codeLengthCode (fullCodeLengthLengths());
          // Symbol 18's seven extra bits are never sent.
          w.lengthSymbol (18, 0);
      }, 0, -1, "" },

    // The literal/length and distance codes.
    { "NoEndOfBlockCode", [] (DeflateWriter& w) {
          auto lengths = fullLiteralLengths();
          // Every other symbol keeps its length, but end-of-block has none.
          lengths[256] = 0;
          w.dynamicHeader (true, lengths, fullDistanceLengths()); w.out.bytes (Bytes (8, 0));
      }, 0, -9, "" },
    { "LiteralCodeOverSubscribed", [] (DeflateWriter& w) {
          auto lengths = onlyEndOfBlock (1);
          // End-of-block, 'a' and 'b' all 1 bit long: over-subscribed.
          lengths['a'] = lengths['b'] = 1;
          w.dynamicHeader (true, lengths, { 1 }); w.out.bytes (Bytes (8, 0));
      }, 0, -7, "" },
    { "LiteralCodeIncompleteWithTwoSymbols", [] (DeflateWriter& w) {
          auto lengths = onlyEndOfBlock (2);
          // Two 2-bit codes fill half the space and are refused, whereas a lone end-of-block code
          // of any length is accepted.
          lengths['a'] = 2;
          w.dynamicHeader (true, lengths, { 1 }); w.out.bytes (Bytes (8, 0));
      }, 0, -7, "" },
    { "DistanceCodeOverSubscribed", [] (DeflateWriter& w) {
          // Three 1-bit distance codes over-subscribe.
          w.dynamicHeader (true, smallLiteralLengths(), { 1, 1, 1 }); w.out.bytes (Bytes (8, 0));
      }, 0, -8, "" },
    { "DistanceCodeIncompleteWithTwoSymbols", [] (DeflateWriter& w) {
          // Two 2-bit distance codes leave half the space unused.
          w.dynamicHeader (true, smallLiteralLengths(), { 2, 2 }); w.out.bytes (Bytes (8, 0));
      }, 0, -8, "" },
    { "NoLiteralCodeMatches", [] (DeflateWriter& w) {
          // With end-of-block the only code, coded as 0, fifteen 1 bits match nothing.
          w.dynamicHeader (true, onlyEndOfBlock (1), { 1 }); w.out.bits (0x7FFF, 15); w.out.bytes (Bytes (2, 0));
      }, 0, -10, "" },
    { "LengthWithoutDistanceCodes", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 });
          w.literal ('a'); w.literal ('b'); w.literal ('a');
          // Symbol 257 has the canonical code 11 under smallLiteralLengths.
          w.out.code (3, 2); // length 3, then no distance code can match
          w.out.bytes (Bytes (4, 0));
      }, 6, -10, "" },
    { "LiteralsWithoutDistanceCodes", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 });
          // A distance code with no codes is accepted while no match needs it.
          w.literal ('a'); w.literal ('b'); w.endOfBlock();
      }, 2, 2, "ab" },
    { "DistanceBeyondOutput", [] (DeflateWriter& w) {
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          // Distance 3 with only two bytes written reaches before the start.
          w.literal ('a'); w.literal ('b'); w.match (3, 3); w.endOfBlock();
      }, 5, -11, "" },
    { "DistanceEqualToOutput", [] (DeflateWriter& w) {
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          // Distance 3 after "abc" reaches the first byte; the 5-byte copy overlaps itself to give
          // "abcab".
          w.literal ('a'); w.literal ('b'); w.literal ('c'); w.match (5, 3); w.endOfBlock();
      }, 8, 8, "abcabcab" },
    { "FarDistanceWithExtraBits", [] (DeflateWriter& w) {
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          w.literal ('q');
          w.match (258, 1); w.match (258, 1); w.match (258, 1); w.match (258, 1); w.match (258, 1);
          // Ten copies of 258 plus the first literal make 2581.
          w.match (258, 1); w.match (258, 1); w.match (258, 1); w.match (258, 1); w.match (258, 1); // 2581 'q'
          // After 'z' the output holds 2582 bytes, so distance 2582 reaches the first 'q'; it
          // needs distance code 22 with ten extra bits.
          w.literal ('z'); w.match (100, 2582); w.endOfBlock();
      }, 2682, 2682, std::string (2581, 'q') + "z" + std::string (100, 'q') },

    // Block sequences and the output bound.
    { "BackReferenceIntoEarlierBlock", [] (DeflateWriter& w) {
          w.dynamicHeader (false, fullLiteralLengths(), fullDistanceLengths());
          for (char c : std::string ("hello")) w.literal (c);
          w.endOfBlock();
          // A middle block with its own small code and no distance codes; codes change per block
          // while the output history carries over.
          w.dynamicHeader (false, smallLiteralLengths(), { 0 });
          w.literal ('a'); w.endOfBlock();
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          // Six bytes are written so far; distance 6 reaches the 'h' of "hello" in the first
          // block.
          w.match (5, 6); w.endOfBlock();
      }, 11, 11, "helloahello" },
    { "DataAfterFinalBlockIgnored", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 });
          w.literal ('b'); w.endOfBlock();
          // Trailing bytes inside totalSize but after the final block.
          w.out.bytes ({ 0xFF, 0xFF, 0x00, 0x13 });
      }, 1, 1, "b" },
    { "EndsBeforeFinalBlock", [] (DeflateWriter& w) {
          w.dynamicHeader (false, smallLiteralLengths(), { 0 });
          // The stream ends after a non-final block.
          w.literal ('b'); w.endOfBlock();
      }, 1, -1, "" },
    { "OneByteShort", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 });
          // Two bytes decode where three were expected.
          w.literal ('a'); w.literal ('b'); w.endOfBlock();
      }, 3, -1, "" },
    { "LiteralPastExpectedSize", [] (DeflateWriter& w) {
          w.dynamicHeader (true, smallLiteralLengths(), { 0 });
          // The third literal would overrun; the canary shows it was not written.
          w.literal ('a'); w.literal ('b'); w.literal ('a'); w.endOfBlock();
      }, 2, -1, "" },
    { "CopyPastExpectedSize", [] (DeflateWriter& w) {
          w.dynamicHeader (true, fullLiteralLengths(), fullDistanceLengths());
          // 1 + 10 bytes exceed the 10 expected.
          w.literal ('a'); w.match (10, 1); w.endOfBlock();
      }, 10, -1, "" },
    { "EmptyImage", [] (DeflateWriter& w) { w.dynamicHeader (true, onlyEndOfBlock (1), { 1 }); w.endOfBlock(); }, 0, 0, "" },
    { "EmptyImageWithLiteralPastIt", [] (DeflateWriter& w) {
          // Expected size 0, yet one literal is sent.
          w.dynamicHeader (true, smallLiteralLengths(), { 0 }); w.literal ('a'); w.endOfBlock();
      }, 0, -1, "" },
};

class InflateStreams : public testing::TestWithParam<InflateCase>
{
};

TEST_P (InflateStreams, ReturnsItsResultWithinTheBounds)
{
    const InflateCase& c = GetParam();
    DeflateWriter writer;
    c.write (writer);
    // A write function such as FixedBlockFromZlib may fail an assertion; the case then stops
    // before inflating.
    ASSERT_FALSE (HasFatalFailure());

    const Inflation inflated = inflate (zfedBlock (writer.out.data(), c.expectedSize), c.expectedSize);
    EXPECT_EQ (inflated.result, c.result);
    // Checked on success and failure alike.
    EXPECT_TRUE (inflated.canaryIntact) << "wrote past expectedSize";
    if (c.result >= 0)
    {
        EXPECT_EQ (inflated.output, text (c.output));
    }
}

INSTANTIATE_TEST_SUITE_P (MemUnZip, InflateStreams, testing::ValuesIn (inflateCases),
                          [] (const testing::TestParamInfo<InflateCase>& info) { return info.param.name; });

// Every code length an end-of-block-only literal code may have.
TEST (MemUnZip, AcceptsEndOfBlockAsTheOnlyLiteralCodeOfAnyLength)
{
    for (int length = 1; length <= 15; ++length)
    {
        SCOPED_TRACE (length);
        DeflateWriter writer;
        // 286 literal lengths with only end-of-block coded, and one 3-bit distance code beside an
        // uncoded one.
        writer.dynamicHeader (true, onlyEndOfBlock (length, 286), { 0, 3 });
        writer.endOfBlock();
        EXPECT_EQ (inflate (zfedBlock (writer.out.data(), 0), 0).result, 0);
    }
}

TEST (MemUnZip, RefusesBadHeaders)
{
    DeflateWriter writer;
    writer.dynamicHeader (true, smallLiteralLengths(), { 0 });
    writer.literal ('a');
    writer.endOfBlock();
    const Bytes good = zfedBlock (writer.out.data(), 1);
    // The unmodified block must inflate to its one byte before damaged copies are tried.
    ASSERT_EQ (inflate (good, 1).result, 1);

    // A null block is refused.
    EXPECT_EQ (MemUnZip (nullptr, nullptr), -1);

    struct HeaderCase
    {
        const char* name;
        int offset;
        uint32_t value;
    };
    // Each case overwrites one little-endian header field: offset 0 the magic, 4 expectedSize, 8
    // totalSize; totalSize from 0 up to one byte short must all fail, and expectedSize above
    // INT32_MAX could not be returned as an int32_t count.
    const HeaderCase cases[] = {
        { "magic zFEE", 0, 0x4545467A },   { "magic DEFz", 0, 0x7A464544 },  { "totalSize 0", 8, 0 },
        { "totalSize 11", 8, 11 },         { "totalSize 12", 8, 12 },        { "totalSize one short", 8, (uint32_t) good.size() - 1 },
        { "expectedSize above INT32_MAX", 4, 0x80000001u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bytes block = good;
        for (int i = 0; i < 4; ++i)
            block[(size_t) (c.offset + i)] = (uint8_t) (c.value >> (8 * i));
        // Only the header and totalSize - 12 bytes are readable: a shorter copy shows an overread under ASan.
        const uint32_t total = block[8] | (block[9] << 8) | (block[10] << 16) | ((uint32_t) block[11] << 24);
        if (c.offset == 8)
            block.resize (total < 12 ? 12 : total);
        // destination[1] must keep its canary: a refused header must not lead to writes.
        Bytes destination (2, canary);
        EXPECT_EQ (MemUnZip (block.data(), destination.data()), -1);
        EXPECT_EQ (destination[1], canary);
    }
}

// Every shorter totalSize cuts the stream somewhere: header, trees, symbols or extra bits.
TEST (MemUnZip, RefusesEveryTruncationOfAValidStream)
{
    Bytes image;
    // 40 similar lines give a compressible image with both literals and matches.
    for (int i = 0; i < 40; ++i)
        for (char c : std::string ("image ") + std::to_string (i * 37) + " block\n")
            image.push_back ((uint8_t) c);
    Bytes deflated;
    ASSERT_TRUE (compressImage (image.data(), (uint32_t) image.size(), 9, deflated));
    const Bytes whole = zfedBlock (deflated, (uint32_t) image.size());
    ASSERT_EQ (inflate (whole, (uint32_t) image.size()).output, image);

    // Each prefix of the deflate data, from empty to one byte short, framed with its own smaller
    // totalSize, must return -1.
    for (size_t kept = 0; kept < deflated.size(); ++kept)
    {
        SCOPED_TRACE (kept);
        const Bytes cut = zfedBlock (Bytes (deflated.begin(), deflated.begin() + (long) kept), (uint32_t) image.size());
        EXPECT_EQ (inflate (cut, (uint32_t) image.size()).result, -1);
    }
}

TEST (MemUnZip, CompressedBlockFitsOnlyWhenHeldAndSizedRight)
{
    // 20 bytes of data after the 12-byte header make totalSize 32, with expectedSize 100.
    const Bytes block = zfedBlock (Bytes (20, 0), 100); // totalSize 32
    struct FitCase
    {
        const char* name;
        const uint8_t* block;
        uint32_t blockBytes;
        uint32_t imageSize;
        bool fits;
    };
    Bytes badMagic = block;
    // Changes the last magic byte.
    badMagic[3] = 'E';
    Bytes shortTotal = block;
    // totalSize 11, below the header's own 12 bytes.
    shortTotal[8] = 11;
    // blockBytes is how many bytes the caller holds; the cases expect it to cover both the 12-byte
    // header and totalSize, and imageSize to equal expectedSize.
    const FitCase cases[] = {
        { "fits", block.data(), 32, 100, true },
        { "held with bytes to spare", block.data(), 40, 100, true },
        { "null block", nullptr, 32, 100, false },
        { "fewer bytes than a header", block.data(), 11, 100, false },
        { "totalSize beyond the bytes held", block.data(), 31, 100, false },
        { "other image size", block.data(), 32, 99, false },
        { "bad magic", badMagic.data(), 32, 100, false },
        { "totalSize below the header", shortTotal.data(), 32, 100, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compressedBlockFits (c.block, c.blockBytes, c.imageSize), c.fits) << c.name;
}
} // namespace
