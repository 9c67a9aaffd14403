/*
 * Wraps zlib as the reference codec for raw deflate streams. deflateWith compresses a whole buffer
 * in one Z_FINISH call. inflateRaw decompresses block by block with Z_BLOCK and reads each block's
 * three header bits straight from the input through headerAt. Negative window bits select raw
 * streams, with no zlib header or checksum, in both directions.
 */
#include "ZlibReference.h"

#include <zlib.h>

namespace zlibref
{
namespace
{
std::vector<uint8_t> deflateWith (const std::vector<uint8_t>& data, int level, int strategy)
{
    z_stream z {};
    deflateInit2 (&z, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound gives the worst-case output size for these settings, so the single Z_FINISH
    // call can finish in one pass; the vector is then cut to total_out.
    std::vector<uint8_t> out (deflateBound (&z, (uLong) data.size()));
    z.next_in = const_cast<Bytef*> (data.data());
    z.avail_in = (uInt) data.size();
    z.next_out = out.data();
    z.avail_out = (uInt) out.size();
    deflate (&z, Z_FINISH);
    out.resize (z.total_out);
    deflateEnd (&z);
    return out;
}

BlockHeader headerAt (const std::vector<uint8_t>& deflate, size_t bit)
{
    // Bits are taken least significant first within each byte: bit 0 is the final flag and bits
    // 1–2 give the type, low bit first. For example, a first byte 0x03 gives final = true and type
    // 1.
    auto bitAt = [&deflate] (size_t n) { return (deflate[n >> 3] >> (n & 7)) & 1; };
    return { bitAt (bit) == 1, bitAt (bit + 1) | (bitAt (bit + 2) << 1) };
}
} // namespace

std::vector<uint8_t> deflateRaw (const std::vector<uint8_t>& data, int level)
{
    return deflateWith (data, level, Z_DEFAULT_STRATEGY);
}

std::vector<uint8_t> deflateRawFixed (const std::vector<uint8_t>& data)
{
    return deflateWith (data, Z_DEFAULT_COMPRESSION, Z_FIXED);
}

Inflated inflateRaw (const std::vector<uint8_t>& deflate, size_t expectedSize)
{
    Inflated result;
    if (deflate.empty())
        return result;

    z_stream z {};
    inflateInit2 (&z, -15);
    // The one spare byte lets a stream that inflates to more than expectedSize actually produce
    // expectedSize + 1 bytes, so a caller can see that it is too long.
    result.data.resize (expectedSize + 1);
    z.next_in = const_cast<Bytef*> (deflate.data());
    z.avail_in = (uInt) deflate.size();
    z.next_out = result.data.data();
    z.avail_out = (uInt) result.data.size();

    // Z_BLOCK stops at every block boundary; the next header starts at the
    // first bit that zlib has not used.
    result.blocks.push_back (headerAt (deflate, 0));
    for (;;)
    {
        const int status = inflate (&z, Z_BLOCK);
        if (status == Z_STREAM_END)
        {
            result.ok = true;
            break;
        }
        // A stop that is not at a block boundary also ends the walk, for example when the output
        // buffer is full in the middle of a block; ok stays false.
        if (status != Z_OK || (z.data_type & 128) == 0)
            break;
        if (result.blocks.back().final) // stopped after the final block; the next call ends the stream
            continue;
        // The low three bits of data_type count the unused bits in the last byte consumed. For
        // example, total_in = 5 with 3 unused bits puts the next header at bit 37.
        const size_t nextBit = z.total_in * 8 - (size_t) (z.data_type & 7);
        // A header needs three bits, and headerAt does not check bounds, so truncated input ends
        // the walk with ok still false.
        if (nextBit + 3 > deflate.size() * 8)
            break;
        result.blocks.push_back (headerAt (deflate, nextBit));
    }

    result.data.resize (z.total_out);
    result.unusedInput = z.avail_in;
    inflateEnd (&z);
    return result;
}
} // namespace zlibref
