/*
 * Inflates a block made of a 12-byte header (four magic bytes, then the expected output size and
 * the block's total size, both little-endian) followed by deflate data holding dynamic-Huffman
 * blocks only. MemUnZip reads each block header and calls inflateBlock, which reads the code
 * lengths, builds canonical literal and distance tables with HuffConstruct and decodes symbols in
 * inflateSymbols. The bit reader holds up to 64 bits and never reads past the declared length.
 * Errors come back as negative codes and stop decoding; success returns the output size.
 */
#include "archive/MemUnZip.h"

#include <climits>

namespace
{
constexpr uint32_t headerBytes = 12;
constexpr int maxCodeBits = 15;
constexpr int maxLiteralCodes = 286;
constexpr int maxDistanceCodes = 30;
constexpr int codeLengthCodes = 19;

// Error codes of MemUnZip.
constexpr int32_t badData = -1;
constexpr int32_t tooManyCodes = -3;
constexpr int32_t badCodeLengthCode = -4;
constexpr int32_t repeatWithoutLength = -5;
constexpr int32_t repeatOverrun = -6;
constexpr int32_t badLiteralCode = -7;
constexpr int32_t badDistanceCode = -8;
constexpr int32_t noEndOfBlock = -9;
constexpr int32_t noMatchingCode = -10;
constexpr int32_t distanceTooFar = -11;

// Base lengths and extra-bit counts for length symbols 257 to 285.
constexpr int16_t lens[29] = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr uint8_t lext[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
// Base distances and extra-bit counts for distance codes 0 to 29.
constexpr uint16_t dists[30] = { 1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr uint8_t dext[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
constexpr uint8_t codeLengthOrder[codeLengthCodes] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// Bits read from the input but not yet used. Decoding keeps a copy in locals,
// where stores to the output (bytes may alias anything) cannot force reloads.
struct BitReader
{
    const uint8_t* input;
    uint32_t length;
    uint32_t position;
    // Wider than one symbol needs, so that a whole length/distance pair
    // usually decodes from a single refill.
    uint64_t buffer;
    uint32_t count;
};

struct InflateState
{
    BitReader bits;

    uint8_t* output;
    uint32_t outputCount;
    uint32_t expectedSize;

    // Literal lengths followed directly by distance lengths, since one repeat code may run from
    // one set into the other.
    int16_t lengths[maxLiteralCodes + maxDistanceCodes];
    // count[len] holds how many symbols have length len; symbol lists them sorted by length, then
    // by value.
    int16_t literalCount[maxCodeBits + 1];
    int16_t literalSymbol[maxLiteralCodes];
    int16_t distanceCount[maxCodeBits + 1];
    int16_t distanceSymbol[maxDistanceCodes];
};

uint32_t readLittleEndian32 (const uint8_t* bytes)
{
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

// Tops the bit buffer up with whole bytes, never past the end of the input.
inline void refill (BitReader& in)
{
    if (in.count > 56)
        return;

    // Consumes the whole bytes that fit, e.g. with 10 bits held, 6 bytes, making count 58; count |
    // 56 gives the same for any count up to 56.
    if (in.length - in.position >= 8)
    {
        const uint8_t* next = in.input + in.position;
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word |= (uint64_t) next[i] << (8 * i);

        // Bytes that only partly fit are read again by the next refill.
        in.buffer |= word << in.count;
        in.position += (63 - in.count) >> 3;
        in.count |= 56;
        return;
    }

    // Near the end, one byte at a time while it fits.
    while (in.count <= 56 && in.position < in.length)
    {
        in.buffer |= (uint64_t) in.input[in.position++] << in.count;
        in.count += 8;
    }
}

// The next n (0..13) bits, least significant first, or badData when the input ran out.
inline int32_t readBits (BitReader& in, int n)
{
    if (in.count < (uint32_t) n)
    {
        refill (in);
        if (in.count < (uint32_t) n)
            return badData;
    }

    const int32_t value = (int32_t) (in.buffer & ((1u << n) - 1));
    in.buffer >>= n;
    in.count -= n;
    return value;
}

// Walks the canonical code one bit at a time; codes arrive most significant
// bit first. offset is the code read so far less the first code of its length.
inline int32_t decodeSymbol (BitReader& in, const int16_t* count, const int16_t* symbol)
{
    refill (in);

    uint64_t bits = in.buffer;
    int32_t index = 0;
    // With 15 bits buffered, enough for any code, no per-bit length check is needed.
    if (in.count >= maxCodeBits)
    {
        // E.g. lengths 1, 2, 2 for A, B, C give codes 0, 10, 11; for 10 the offset is 1 at length
        // 1, then (1 - 1) << 1 | 0 = 0 at length 2, giving B.
        int32_t offset = (int32_t) (bits & 1);
        for (int len = 1; len <= maxCodeBits; ++len)
        {
            const int32_t c = count[len];
            if (offset < c)
            {
                in.buffer >>= len;
                in.count -= len;
                return symbol[index + offset];
            }
            index += c;
            bits >>= 1;
            offset = ((offset - c) << 1) | (int32_t) (bits & 1);
        }
        // No code of up to 15 bits matched: the bits form an unused code of an incomplete table.
        return noMatchingCode;
    }

    // Near the end of the input: every bit may be the last one.
    int32_t offset = 0;
    for (uint32_t len = 1; len <= maxCodeBits; ++len)
    {
        if (len > in.count)
            return badData;
        offset |= (int32_t) (bits & 1);
        bits >>= 1;
        const int32_t c = count[len];
        if (offset < c)
        {
            in.buffer = bits;
            in.count -= len;
            return symbol[index + offset];
        }
        index += c;
        offset = (offset - c) << 1;
    }
    return noMatchingCode;
}

// A table that may serve decoding: complete, or incomplete with a single symbol.
bool usableCode (int32_t construct, const int16_t* count, int n)
{
    // HuffConstruct returns 0 when complete, positive when incomplete, negative when
    // over-subscribed.
    return construct == 0 || (construct > 0 && n - count[0] == 1);
}

int32_t readCodeLengths (InflateState& s, int32_t announced, int total)
{
    int16_t codeLengthLengths[codeLengthCodes] = {};
    for (int i = 0; i < announced; ++i)
    {
        const int32_t len = readBits (s.bits, 3);
        if (len < 0)
            return len;
        codeLengthLengths[codeLengthOrder[i]] = (int16_t) len;
    }

    // The literal tables are scratch for the code-length code; they are rebuilt only after every
    // length is read.
    HuffTable codeLengthTable { s.literalCount, s.literalSymbol };
    if (HuffConstruct (codeLengthTable, codeLengthLengths, codeLengthCodes) != 0)
        return badCodeLengthCode;

    int index = 0;
    while (index < total)
    {
        const int32_t symbol = decodeSymbol (s.bits, s.literalCount, s.literalSymbol);
        if (symbol < 0)
            return symbol;

        if (symbol < 16)
        {
            s.lengths[index++] = (int16_t) symbol;
            continue;
        }

        // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, 18 writes 11 to
        // 138; 16 needs a previous length.
        if (symbol == 16 && index == 0)
            return repeatWithoutLength;

        const int16_t repeated = symbol == 16 ? s.lengths[index - 1] : 0;
        // 2 extra bits for 16, 3 for 17, 7 for 18.
        const int32_t extra = readBits (s.bits, symbol == 18 ? 7 : symbol - 14);
        if (extra < 0)
            return extra;

        int32_t times = extra + (symbol == 18 ? 11 : 3);
        if (index + times > total)
            return repeatOverrun;

        while (times-- > 0)
            s.lengths[index++] = repeated;
    }

    return 0;
}

int32_t inflateSymbols (InflateState& s)
{
    // Decodes with local copies, written back only after the end-of-block symbol.
    BitReader in = s.bits;
    uint8_t* const out = s.output;
    const uint32_t expected = s.expectedSize;
    uint32_t written = s.outputCount;

    for (;;)
    {
        int32_t symbol = decodeSymbol (in, s.literalCount, s.literalSymbol);
        if (symbol < 256)
        {
            if (symbol < 0)
                return symbol;
            if (written == expected)
                return badData;
            out[written++] = (uint8_t) symbol;
            continue;
        }

        if (symbol == 256)
            break;

        // nlen never exceeds 286, so the table index stays within 0 to 28.
        symbol -= 257;
        const int32_t lengthExtra = readBits (in, lext[symbol]);
        if (lengthExtra < 0)
            return lengthExtra;
        const uint32_t length = (uint32_t) (lens[symbol] + lengthExtra);

        const int32_t distanceCode = decodeSymbol (in, s.distanceCount, s.distanceSymbol);
        if (distanceCode < 0)
            return distanceCode;
        const int32_t distanceExtra = readBits (in, dext[distanceCode]);
        if (distanceExtra < 0)
            return distanceExtra;
        const uint32_t distance = dists[distanceCode] + (uint32_t) distanceExtra;

        // The distance can reach only into output already written.
        if (distance > written)
            return distanceTooFar;
        if (length > expected - written)
            return badData;

        uint8_t* to = out + written;
        const uint8_t* from = to - distance;
        written += length;
        // A forward byte copy repeats overlapping data: distance 1 and length 5 repeat the last
        // byte five times.
        for (uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    }

    s.bits = in;
    s.outputCount = written;
    return 0;
}

int32_t inflateBlock (InflateState& s)
{
    const int32_t literalCodes = readBits (s.bits, 5);
    const int32_t distanceCodes = readBits (s.bits, 5);
    const int32_t codeLengthCodesSent = readBits (s.bits, 4);
    if (literalCodes < 0 || distanceCodes < 0 || codeLengthCodesSent < 0)
        return badData;
    // At most 286 literal/length codes and 30 distance codes.
    if (literalCodes > 29 || distanceCodes > 29)
        return tooManyCodes;

    const int nlen = literalCodes + 257;
    const int ndist = distanceCodes + 1;
    const int32_t lengthsRead = readCodeLengths (s, codeLengthCodesSent + 4, nlen + ndist);
    if (lengthsRead < 0)
        return lengthsRead;

    // Without a code for symbol 256 the block could never end.
    if (s.lengths[256] == 0)
        return noEndOfBlock;

    HuffTable literalTable { s.literalCount, s.literalSymbol };
    if (! usableCode (HuffConstruct (literalTable, s.lengths, nlen), s.literalCount, nlen))
        return badLiteralCode;

    HuffTable distanceTable { s.distanceCount, s.distanceSymbol };
    if (! usableCode (HuffConstruct (distanceTable, s.lengths + nlen, ndist), s.distanceCount, ndist))
        return badDistanceCode;

    return inflateSymbols (s);
}
} // namespace

// Returns 0 for a complete code, the count of unused codes when incomplete, or a negative value
// when over-subscribed.
int32_t HuffConstruct (HuffTable& table, const int16_t* lengths, int n)
{
    for (int len = 0; len <= maxCodeBits; ++len)
        table.count[len] = 0;
    for (int symbol = 0; symbol < n; ++symbol)
        ++table.count[lengths[symbol]];

    // No symbols at all counts as complete, with every count zero.
    if (table.count[0] == n)
        return 0;

    // left counts free codes at each length; lengths 2, 1, 3, 3 leave 1, 1, then 0: complete.
    int32_t left = 1;
    for (int len = 1; len <= maxCodeBits; ++len)
    {
        left = 2 * left - table.count[len];
        if (left < 0)
            return left;
    }

    // offsets[len] is where symbols of that length start; for lengths 2, 1, 3, 3 the order becomes
    // 1, 0, 2, 3.
    int16_t offsets[maxCodeBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < maxCodeBits; ++len)
        offsets[len + 1] = (int16_t) (offsets[len] + table.count[len]);

    for (int symbol = 0; symbol < n; ++symbol)
        if (lengths[symbol] != 0)
            table.symbol[offsets[lengths[symbol]]++] = (int16_t) symbol;

    return left;
}

int32_t MemUnZip (const uint8_t* block, uint8_t* destination)
{
    // The 12 header bytes must be readable; the size field then bounds every later read.
    if (block == nullptr || block[0] != 'z' || block[1] != 'F' || block[2] != 'E' || block[3] != 'D')
        return badData;

    const uint32_t expectedSize = readLittleEndian32 (block + 4);
    const uint32_t totalSize = readLittleEndian32 (block + 8);
    // A size the result cannot report is refused like any other bad block.
    if (totalSize < headerBytes || expectedSize > (uint32_t) INT32_MAX)
        return badData;

    InflateState s {};
    s.bits.input = block + headerBytes;
    s.bits.length = totalSize - headerBytes;
    s.output = destination;
    s.expectedSize = expectedSize;

    for (;;)
    {
        const int32_t final = readBits (s.bits, 1);
        const int32_t type = readBits (s.bits, 2);
        // Only dynamic-Huffman blocks, type 2, are accepted.
        if (final < 0 || type != 2)
            return badData;

        const int32_t result = inflateBlock (s);
        if (result < 0)
            return result;
        if (final == 1)
            break;
    }

    // Output shorter than declared is refused as well.
    return s.outputCount == s.expectedSize ? (int32_t) s.outputCount : badData;
}

// Passing this bounds MemUnZip's reads by blockBytes and its writes by imageSize.
bool compressedBlockFits (const uint8_t* block, uint32_t blockBytes, uint32_t imageSize)
{
    if (block == nullptr || blockBytes < headerBytes)
        return false;
    if (block[0] != 'z' || block[1] != 'F' || block[2] != 'E' || block[3] != 'D')
        return false;

    const uint32_t totalSize = readLittleEndian32 (block + 8);
    return totalSize >= headerBytes && totalSize <= blockBytes && readLittleEndian32 (block + 4) == imageSize;
}
