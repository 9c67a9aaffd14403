/*
 * Constants and lookup tables of the deflate format; makeCodeTables builds the tables from match
 * length and distance to code at compile time. The match loops read codeTables to count code
 * frequencies, and the block writer reads it to emit codes and their extra bits.
 */
#pragma once

#include <cstdint>

// The deflate format's length and distance codes, and the tables from match
// lengths and distances to their codes.
namespace deflate
{
constexpr int literals = 256;
constexpr int endOfBlock = 256;
constexpr int lengthCodes = 29;
// 256 literals, the end-of-block code and 29 length codes make 286.
constexpr int literalCodes = literals + 1 + lengthCodes;
constexpr int distanceCodes = 30;
constexpr int bitLengthCodes = 19;

inline constexpr uint8_t extraLengthBits[lengthCodes] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
inline constexpr uint8_t extraDistanceBits[distanceCodes] = { 0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order in which the code-length code lengths are sent in a dynamic block header.
inline constexpr uint8_t bitLengthOrder[bitLengthCodes] = { 16, 17, 18, 0, 8, 7, 9, 6, 10,
                                                            5,  11, 4,  12, 3, 13, 2, 14, 1, 15 };

struct CodeTables
{
    uint8_t lengthCode[256] {};   // by match length - 3
    uint8_t distanceCode[512] {}; // by distance - 1 below 256, then by (distance - 1) / 128, from 256 on
    uint16_t baseLength[lengthCodes] {};
    uint16_t baseDistance[distanceCodes] {};
};

// Walks each code over the values its extra bits cover. Code 8 has 1 extra bit, so length indices
// 8 and 9 (lengths 11 and 12) map to it, and baseLength[8] is 8.
constexpr CodeTables makeCodeTables()
{
    CodeTables t;
    int length = 0;
    for (int code = 0; code < lengthCodes - 1; ++code)
    {
        t.baseLength[code] = (uint16_t) length;
        for (int n = 0; n < (1 << extraLengthBits[code]); ++n)
            t.lengthCode[length++] = (uint8_t) code;
    }
    // Length 258 has a code of its own instead of code 284 with all extra bits set.
    t.baseLength[lengthCodes - 1] = 255;
    // Overwrites index 255, which code 27 filled, so length 258 maps to code 28 with no extra
    // bits.
    t.lengthCode[255] = lengthCodes - 1;

    int distance = 0;
    // Distances 1 to 256 are indexed directly: codes 0 to 15 cover exactly 256 values (4 + 4 + 8 +
    // 16 + 32 + 64 + 128).
    for (int code = 0; code < 16; ++code)
    {
        t.baseDistance[code] = (uint16_t) distance;
        for (int n = 0; n < (1 << extraDistanceBits[code]); ++n)
            t.distanceCode[distance++] = (uint8_t) code;
    }
    // distance is 256 here; from now on it counts in units of 128, so code 16 lands at index 258
    // and code 29's 64 entries end at index 511.
    distance >>= 7;
    for (int code = 16; code < distanceCodes; ++code)
    {
        t.baseDistance[code] = (uint16_t) (distance << 7);
        for (int n = 0; n < (1 << (extraDistanceBits[code] - 7)); ++n)
            t.distanceCode[256 + distance++] = (uint8_t) code;
    }
    return t;
}

inline constexpr CodeTables codeTables = makeCodeTables();

// Example: distance 300 gives 299 >> 7 = 2, index 258, which is code 16 (base 256, 7 extra bits).
inline uint32_t distanceCode (uint32_t distanceMinusOne)
{
    return distanceMinusOne < 256 ? codeTables.distanceCode[distanceMinusOne]
                                  : codeTables.distanceCode[256 + (distanceMinusOne >> 7)];
}
} // namespace deflate
