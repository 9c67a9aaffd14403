// Input: a 4-byte little-endian expected size (up to 1 MiB), then deflate data.
// The block and the destination are allocated to their exact sizes, so that
// any read past the block or write past expectedSize trips the address sanitizer.
#include "archive/MemUnZip.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;

    const uint32_t expectedSize = (data[0] | (data[1] << 8) | ((uint32_t) data[2] << 16)) & 0xFFFFF;
    const uint32_t totalSize = (uint32_t) (12 + size - 4);

    std::unique_ptr<uint8_t[]> block (new uint8_t[totalSize]);
    std::memcpy (block.get(), "zFED", 4);
    for (int i = 0; i < 4; ++i)
    {
        block[4 + i] = (uint8_t) (expectedSize >> (8 * i));
        block[8 + i] = (uint8_t) (totalSize >> (8 * i));
    }
    std::memcpy (block.get() + 12, data + 4, size - 4);

    if (! compressedBlockFits (block.get(), totalSize, expectedSize))
        std::abort();

    std::unique_ptr<uint8_t[]> destination (new uint8_t[expectedSize]);
    const int32_t result = MemUnZip (block.get(), destination.get());
    if (result > 0 && (uint32_t) result != expectedSize)
        std::abort();
    if (result == 0 && expectedSize != 0)
        std::abort();
    if (result == -2 || result < -11)
        std::abort();
    return 0;
}
