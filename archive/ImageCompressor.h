#pragma once

#include <cstdint>
#include <vector>

// Compresses a whole buffer into raw deflate made of dynamic-Huffman blocks
// only, at level 0..9. Returns false, with out emptied, when memory ran out.
bool compressImage (const uint8_t* data, uint32_t size, int level, std::vector<uint8_t>& out);
