/*
 * Encodes deflate dynamic blocks for tests, writing each header field and symbol through a
 * BitWriter. CanonicalCode turns a list of code lengths into the canonical codes a decoder derives
 * from the same lengths. DeflateWriter holds three such codes: codeLengthCode rebuilds the
 * code-length code and lengths rebuilds the literal/length and distance codes, so each must run
 * before the symbols that use its code. match maps a length and distance onto deflate's
 * base-plus-extra-bits symbols, and zfedBlock frames the finished bytes with a 12-byte header.
 */
#include "DeflateWriter.h"

#include <gtest/gtest.h>

namespace
{
// Deflate's transmission order for the 19 code-length code lengths.
constexpr int order[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
// lengthBase[i] is the shortest match length coded by literal/length symbol 257 + i, followed by
// lengthExtra[i] extra bits; 258 has symbol 285 to itself, with no extra bits.
constexpr int lengthBase[29] = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr int lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
// distanceBase[i] is the shortest distance coded by distance symbol i, followed by
// distanceExtra[i] extra bits.
constexpr int distanceBase[30] = { 1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr int distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
} // namespace

CanonicalCode::CanonicalCode (const std::vector<int>& codeLengths) : lengths (codeLengths), codes (codeLengths.size())
{
    // Every length must lie in 0 to 15, the indexes of count.
    int count[16] = {};
    for (int len : lengths)
        ++count[len];
    // Uncoded symbols take no code space.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len)
    {
        // The first code of each length is the first code of the previous length plus that
        // length's count, shifted left. For lengths {2, 1, 3, 3}: next[1] = 0, next[2] = (0 + 1)
        // << 1 = 2, next[3] = (2 + 1) << 1 = 6, so symbols 0 to 3 get 10, 0, 110 and 111.
        code = (code + (uint32_t) count[len - 1]) << 1;
        next[len] = code;
    }
    // Symbols of equal length get consecutive codes in symbol order.
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = next[lengths[symbol]]++;
}

void CanonicalCode::send (BitWriter& out, int symbol) const
{
    // A failed ASSERT returns from send without writing, and the fatal failure is visible to the
    // caller through HasFatalFailure.
    ASSERT_LT ((size_t) symbol, lengths.size());
    ASSERT_NE (lengths[(size_t) symbol], 0) << "symbol " << symbol << " has no code";
    // Huffman codes go out most significant bit first.
    out.code (codes[(size_t) symbol], lengths[(size_t) symbol]);
}

void DeflateWriter::blockHeader (bool final, int type)
{
    // One final bit, then two type bits; type 2 is dynamic Huffman.
    out.bits (final ? 1 : 0, 1);
    out.bits ((uint32_t) type, 2);
}

void DeflateWriter::counts (int hlit, int hdist, int hclen)
{
    // Written raw, so out-of-range counts can be sent: HLIT is literal/length codes minus 257,
    // HDIST distance codes minus 1, HCLEN code-length codes minus 4.
    out.bits ((uint32_t) hlit, 5);
    out.bits ((uint32_t) hdist, 5);
    out.bits ((uint32_t) hclen, 4);
}

void DeflateWriter::codeLengthCode (const std::vector<int>& lengthsBySymbol, int sent)
{
    // Symbols after the first `sent` in transmission order keep length 0.
    std::vector<int> used (19, 0);
    for (int i = 0; i < sent; ++i)
    {
        used[(size_t) order[i]] = lengthsBySymbol[(size_t) order[i]];
        // Three bits each, so only lengths 0 to 7 can be sent.
        out.bits ((uint32_t) used[(size_t) order[i]], 3);
    }
    // Built from what was actually sent, as the decoder would build it.
    codeLengths = CanonicalCode (used);
}

void DeflateWriter::lengthSymbol (int symbol, uint32_t extra)
{
    // Repeat symbols carry extra bits holding the count minus its minimum: 16 repeats the previous
    // length 3 to 6 times, 17 gives 3 to 10 zeros, 18 gives 11 to 138 zeros.
    codeLengths.send (out, symbol);
    if (symbol == 16)
        out.bits (extra, 2);
    else if (symbol == 17)
        out.bits (extra, 3);
    else if (symbol == 18)
        out.bits (extra, 7);
}

void DeflateWriter::lengths (const std::vector<int>& literal, const std::vector<int>& distance)
{
    // Needs a code-length code that codes every length value used here; repeat symbols are not
    // used.
    for (int len : literal)
        lengthSymbol (len);
    for (int len : distance)
        lengthSymbol (len);
    literals = CanonicalCode (literal);
    distances = CanonicalCode (distance);
}

void DeflateWriter::dynamicHeader (bool final, const std::vector<int>& literal, const std::vector<int>& distance,
                                   int type)
{
    blockHeader (final, type);
    // HLIT and HDIST come from the vector sizes; HCLEN 15 sends all 19 code-length lengths.
    counts ((int) literal.size() - 257, (int) distance.size() - 1, 15);
    codeLengthCode (fullCodeLengthLengths());
    lengths (literal, distance);
}

void DeflateWriter::literal (int byte)
{
    literals.send (out, byte);
}

void DeflateWriter::match (int length, int distance)
{
    // Searches down from symbol 285 for the largest base not above length, so length must be 3 to
    // 258. Length 10 gives code 7 (symbol 264, no extra bits); length 257 gives code 27, base 227,
    // and 30 in five extra bits.
    int code = 28;
    while (lengthBase[code] > length)
        --code;
    literals.send (out, 257 + code);
    out.bits ((uint32_t) (length - lengthBase[code]), lengthExtra[code]);

    // The same search over distances, which must be 1 or more. Distance 2582 gives code 22, base
    // 2049, and 533 in ten extra bits.
    code = 29;
    while (distanceBase[code] > distance)
        --code;
    distances.send (out, code);
    out.bits ((uint32_t) (distance - distanceBase[code]), distanceExtra[code]);
}

void DeflateWriter::endOfBlock()
{
    // Symbol 256 ends the block.
    literals.send (out, 256);
}

std::vector<int> fullLiteralLengths()
{
    // 256 literals of 9 bits fill half the code space, 2 of 5 and 28 of 6 bits the other half.
    std::vector<int> lengths (286, 9);
    // Symbol 256 is end-of-block and 257 the shortest length code, each 5 bits; 286 lengths make
    // HLIT 29.
    for (int symbol = 256; symbol < 286; ++symbol)
        lengths[(size_t) symbol] = symbol < 258 ? 5 : 6;
    return lengths;
}

std::vector<int> fullDistanceLengths()
{
    // Two 4-bit and 28 5-bit codes: 2/16 + 28/32 fills the code space exactly.
    std::vector<int> lengths (30, 5);
    lengths[0] = lengths[1] = 4;
    return lengths;
}

std::vector<int> fullCodeLengthLengths()
{
    // Thirteen 4-bit and six 5-bit codes: 13/16 + 6/32 = 1, a complete code.
    std::vector<int> lengths (19, 4);
    for (int symbol = 13; symbol < 19; ++symbol)
        lengths[(size_t) symbol] = 5;
    return lengths;
}

std::vector<uint8_t> zfedBlock (const std::vector<uint8_t>& deflate, uint32_t expectedSize)
{
    std::vector<uint8_t> block { 'z', 'F', 'E', 'D' };
    // The header is the magic, expectedSize and totalSize, the two sizes 4 bytes little-endian;
    // totalSize counts the 12 header bytes and the deflate data.
    const uint32_t totalSize = (uint32_t) (12 + deflate.size());
    for (uint32_t value : { expectedSize, totalSize })
        for (int i = 0; i < 4; ++i)
            block.push_back ((uint8_t) (value >> (8 * i)));
    block.insert (block.end(), deflate.begin(), deflate.end());
    return block;
}
