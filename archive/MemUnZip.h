#pragma once

#include <cstdint>

// One canonical Huffman code: counts per code length and the symbols in code order.
struct HuffTable
{
    int16_t* count;    // 16 entries
    int16_t* symbol;   // room for the alphabet the table is built for
};

// Builds a decoding table from n code lengths (0..15). 0: complete (or empty),
// > 0: incomplete, < 0: over-subscribed.
int32_t HuffConstruct (HuffTable& table, const int16_t* lengths, int n);

// Inflates one "zFED" block (12-byte header, then raw deflate of dynamic blocks)
// into destination, which has room for the header's expectedSize bytes.
// Returns the bytes written (== expectedSize), 0 for an empty image, or a negative error.
// Reads only the header and the totalSize - 12 bytes after it.
int32_t MemUnZip (const uint8_t* block, uint8_t* destination);

// The block checks the callers make before MemUnZip: the block must fit the
// bytes they hold and inflate to exactly imageSize bytes.
bool compressedBlockFits (const uint8_t* block, uint32_t blockBytes, uint32_t imageSize);
