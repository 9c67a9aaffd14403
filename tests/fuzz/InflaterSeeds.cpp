// Deflate data for the inflater, as fuzz_memunzip takes it (the image size in four
// bytes, then raw deflate): the compressor's dynamic blocks at every level, and
// zlib's stored, fixed and multi-block output, which the inflater must refuse or take.

#include "Seeds.h"
#include "archive/ImageCompressor.h"
#include "tools/ImageContents.h"

#include <zlib.h>

namespace kavra::fuzz
{
namespace
{
std::vector<uint8_t> withSize (uint32_t size, const std::vector<uint8_t>& deflated)
{
    std::vector<uint8_t> input{(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), 0};
    input.insert (input.end(), deflated.begin(), deflated.end());
    return input;
}

// Raw deflate from zlib; a flush point in the middle ends the first block early.
std::vector<uint8_t> zlibDeflate (const std::vector<uint8_t>& content, int level, int strategy, bool splitBlocks)
{
    z_stream z{};
    if (deflateInit2 (&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return {};

    std::vector<uint8_t> out (compressBound ((uLong)content.size()) + 64);
    z.next_in = const_cast<Bytef*> (content.data());
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    const auto half = (uInt)(splitBlocks ? content.size() / 2 : 0);
    z.avail_in = half;
    deflate (&z, Z_BLOCK);
    z.avail_in = (uInt)content.size() - half;
    deflate (&z, Z_FINISH);
    out.resize (z.total_out);
    deflateEnd (&z);
    return out;
}

std::vector<uint8_t> text (uint32_t size)
{
    static const char words[] = "the quick brown fox jumps over the lazy dog; ";
    std::vector<uint8_t> bytes (size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)words[(i * 7 / 5) % (sizeof (words) - 1)];
    return bytes;
}
} // namespace

void writeInflaterSeeds (SeedFolder& seeds)
{
    const std::pair<const char*, std::vector<uint8_t>> contents[] = {
        {"random", kavra::kz::binary (600, 7)},
        {"text", text (3000)},
        {"zeros", std::vector<uint8_t> (2000, 0)},
        {"one-byte", {0x42}},
        {"long-text", text (70000)},
    };

    for (const auto& [what, content] : contents)
    {
        const auto size = (uint32_t)content.size();
        for (int level = 0; level <= 9; level += (size > 10000 ? 9 : 1))
        {
            std::vector<uint8_t> deflated;
            if (compressImage (content.data(), size, level, deflated))
                seeds.add (juce::String::formatted ("%s-level-%d", what, level), withSize (size, deflated));
        }

        const std::pair<const char*, int> strategies[] = {
            {"zlib-stored", -1},
            {"zlib-fixed", Z_FIXED},
            {"zlib-huffman", Z_HUFFMAN_ONLY},
            {"zlib-rle", Z_RLE},
            {"zlib-dynamic", Z_DEFAULT_STRATEGY},
        };
        for (const auto& [name, strategy] : strategies)
        {
            const int level = strategy < 0 ? 0 : 6;
            const auto deflated = zlibDeflate (content, level, strategy < 0 ? Z_DEFAULT_STRATEGY : strategy, false);
            seeds.add (juce::String (what) + "-" + name, withSize (size, deflated));
        }
        seeds.add (juce::String (what) + "-zlib-two-blocks",
                   withSize (size, zlibDeflate (content, 6, Z_DEFAULT_STRATEGY, true)));
    }

    std::vector<uint8_t> nothing;
    compressImage (nullptr, 0, 6, nothing);
    seeds.add ("empty-image", withSize (0, nothing));
    // A final block of the reserved type 3, with payload after it.
    seeds.add ("reserved-block", withSize (16, {0x07, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
}
} // namespace kavra::fuzz
