#pragma once

#include <cstdint>
#include <vector>

struct DeflateMemory;

// Compresses a whole buffer into raw deflate made of dynamic-Huffman blocks
// only, at level 0..9. Returns false, with out emptied, when memory ran out
// or the level is outside 0..9.
bool compressImage (const uint8_t* data, uint32_t size, int level, std::vector<uint8_t>& out);

// The same, with the output buffer taken from memory (tests make it fail).
bool compressImage (const uint8_t* data, uint32_t size, int level, std::vector<uint8_t>& out,
                    const DeflateMemory& memory);
