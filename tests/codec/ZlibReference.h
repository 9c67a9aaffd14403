#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// zlib as the reference for the codec: raw deflate (no wrapper) both ways.
namespace zlibref
{
std::vector<uint8_t> deflateRaw (const std::vector<uint8_t>& data, int level);
// The same with fixed-code blocks only.
std::vector<uint8_t> deflateRawFixed (const std::vector<uint8_t>& data);

struct BlockHeader
{
    bool final;
    int type;
};

struct Inflated
{
    bool ok = false;           // a complete stream
    std::vector<uint8_t> data;
    std::vector<BlockHeader> blocks;
    size_t unusedInput = 0;    // bytes after the end of the final block
};

// Inflates and records the header of every block on the way.
Inflated inflateRaw (const std::vector<uint8_t>& deflate, size_t expectedSize);
} // namespace zlibref
