// MemUnZip against zlib's inflate, decoding the same raw deflate streams
// (written by our compressor at level 6, so dynamic blocks only).
#include "CodecCorpus.h"
#include "ComparisonReporter.h"

#include "archive/ImageCompressor.h"
#include "archive/MemUnZip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

namespace
{
// 8 MiB for the mixed stream; the single-kind streams use a quarter each, 2 MiB.
constexpr size_t corpusBytes = 8u << 20;

struct Stream
{
    const char* name;
    corpus::Bytes image;
    corpus::Bytes block; // "zFED" header, then the deflate data
};

Stream makeStream (const char* name, corpus::Bytes image)
{
    corpus::Bytes deflated;
    compressImage (image.data(), (uint32_t) image.size(), 6, deflated);
    // The 12-byte header is the tag, the image size and the total block size, each 32-bit
    // little-endian. A 2 MiB image deflated to 500000 bytes gets a total size of 500012.
    corpus::Bytes block { 'z', 'F', 'E', 'D' };
    for (uint32_t value : { (uint32_t) image.size(), (uint32_t) (12 + deflated.size()) })
        for (int i = 0; i < 4; ++i)
            block.push_back ((uint8_t) (value >> (8 * i)));
    block.insert (block.end(), deflated.begin(), deflated.end());
    return { name, std::move (image), std::move (block) };
}

const std::vector<Stream>& streams()
{
    // Built once on first use; a stream's position in this list is the argument its benchmarks
    // receive.
    static const std::vector<Stream> all = {
        makeStream ("mixed", corpus::mixed (corpusBytes, 1)),
        makeStream ("text", corpus::wordText (corpusBytes / 4, 2)),
        makeStream ("samples", corpus::samples (corpusBytes / 4, 3)),
        makeStream ("runs", corpus::runs (corpusBytes / 4, 4)),
        makeStream ("compressed", corpus::compressed (corpusBytes / 4, 5)),
    };
    return all;
}

void finish (benchmark::State& state, const Stream& stream, const corpus::Bytes& output)
{
    // Only the output of the last iteration is compared with the image it was compressed from.
    if (std::memcmp (output.data(), stream.image.data(), stream.image.size()) != 0)
        state.SkipWithError ("output differs from the image");
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) stream.image.size());
    // in_bytes leaves out the 12-byte header. No out_bytes counter is set, so the reporter prints
    // no size columns for these cases.
    state.counters["in_bytes"] = (double) stream.block.size() - 12;
}

void memUnZip (benchmark::State& state)
{
    const Stream& stream = streams()[(size_t) state.range (0)];
    // Sized to the image, which is the room MemUnZip needs for the header's expected size.
    corpus::Bytes output (stream.image.size());
    for (auto _ : state)
    {
        const int32_t result = MemUnZip (stream.block.data(), output.data());
        benchmark::DoNotOptimize (result);
        // Anything but the full image size, including 0 or a negative error, counts as a failure.
        if (result != (int32_t) stream.image.size())
            state.SkipWithError ("MemUnZip failed");
    }
    finish (state, stream, output);
}

void zlibInflate (benchmark::State& state)
{
    const Stream& stream = streams()[(size_t) state.range (0)];
    corpus::Bytes output (stream.image.size());
    z_stream z {};
    // Raw inflate with a 32 KiB window, matching the headerless stream the compressor writes.
    inflateInit2 (&z, -15);
    for (auto _ : state)
    {
        inflateReset (&z);
        // zlib is pointed past the 12-byte header and reads only the deflate data after it.
        z.next_in = const_cast<Bytef*> (stream.block.data() + 12);
        z.avail_in = (uInt) (stream.block.size() - 12);
        z.next_out = output.data();
        z.avail_out = (uInt) output.size();
        if (inflate (&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError ("inflate failed");
    }
    inflateEnd (&z);
    finish (state, stream, output);
}

void registerAll()
{
    for (size_t i = 0; i < streams().size(); ++i)
    {
        const std::string name = streams()[i].name;
        // These prefixes match the implementation names given to the reporter in main.
        benchmark::RegisterBenchmark (("MemUnZip/" + name).c_str(), memUnZip)->Arg ((int64_t) i)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("zlib/" + name).c_str(), zlibInflate)->Arg ((int64_t) i)->Unit (benchmark::kMillisecond);
    }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    registerAll();
    ComparisonReporter reporter ("MemUnZip", "zlib");
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
