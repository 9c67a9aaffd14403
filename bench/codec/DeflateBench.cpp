// The compressor against zlib's deflate (raw, default strategy) on a mixed
// corpus of text, sampled waveforms, runs and already-compressed data.
#include "CodecCorpus.h"
#include "ComparisonReporter.h"

#include "archive/ImageCompressor.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

namespace
{
const corpus::Bytes& mixedCorpus()
{
    // Built once, on first use and before any timed loop: 9 MiB of mixed data from seed 1.
    static const corpus::Bytes data = corpus::mixed (9u << 20, 1);
    return data;
}

void report (benchmark::State& state, size_t outBytes)
{
    const size_t inBytes = mixedCorpus().size();
    // Throughput counts the input bytes, so both implementations are compared on the same amount;
    // out_bytes and ratio come from the last iteration.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) inBytes);
    state.counters["out_bytes"] = (double) outBytes;
    state.counters["ratio"] = (double) outBytes / (double) inBytes;
}

void compressLevel (benchmark::State& state)
{
    const corpus::Bytes& data = mixedCorpus();
    // Reused across iterations; its size after the loop is the compressed size reported.
    corpus::Bytes out;
    for (auto _ : state)
        if (! compressImage (data.data(), (uint32_t) data.size(), (int) state.range (0), out))
            state.SkipWithError ("compressImage failed");
    report (state, out.size());
}

void zlibLevel (benchmark::State& state)
{
    const corpus::Bytes& data = mixedCorpus();
    z_stream z {};
    // Window bits of -15 select raw deflate with no zlib header or trailer; memory level 8 is
    // zlib's default.
    deflateInit2 (&z, (int) state.range (0), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call can complete the whole stream.
    corpus::Bytes out (deflateBound (&z, (uLong) data.size()));
    size_t produced = 0;
    for (auto _ : state)
    {
        // Resetting instead of reinitialising keeps the stream's allocations out of the timed
        // loop.
        deflateReset (&z);
        z.next_in = const_cast<Bytef*> (data.data());
        z.avail_in = (uInt) data.size();
        z.next_out = out.data();
        z.avail_out = (uInt) out.size();
        if (deflate (&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError ("deflate failed");
        produced = z.total_out;
    }
    deflateEnd (&z);
    report (state, produced);
}

void registerAll()
{
    for (int level : { 1, 6, 9 })
    {
        // The names "compressImage/levelN" and "zlib/levelN" are what the reporter splits into
        // implementation and case.
        const std::string name = "level" + std::to_string (level);
        benchmark::RegisterBenchmark (("compressImage/" + name).c_str(), compressLevel)->Arg (level)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("zlib/" + name).c_str(), zlibLevel)->Arg (level)->Unit (benchmark::kMillisecond);
    }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    registerAll();
    ComparisonReporter reporter ("compressImage", "zlib");
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
