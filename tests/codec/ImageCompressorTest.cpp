/*
 * Tests compressImage end to end: its output is inflated by MemUnZip, after zfedBlock framing, and
 * by zlib through zlibref, for every sample at every level 0 to 9, and its block structure is
 * checked. Further tests cover the empty input, a final block that fills the output buffer
 * exactly, level 0 matching level 1, agreement with zlib at greedy levels, far three-byte matches
 * seen directly in a DeflateState after one level loop, failing allocations and out-of-range
 * levels.
 */
#include "CodecCorpus.h"
#include "DeflateWriter.h"
#include "ZlibReference.h"

#include "archive/DeflateLevels.h"
#include "archive/DeflateState.h"
#include "archive/DeflateStream.h"
#include "archive/ImageCompressor.h"
#include "archive/MemUnZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes compress (const Bytes& data, int level)
{
    Bytes out;
    // EXPECT rather than ASSERT, so a failure is recorded and callers still check whatever output
    // came back.
    EXPECT_TRUE (compressImage (data.data(), (uint32_t) data.size(), level, out));
    return out;
}

int32_t memUnZip (const Bytes& deflate, const Bytes& expected, Bytes& output)
{
    // The output holds exactly expected.size() bytes; checking MemUnZip's result is left to the
    // caller.
    const Bytes block = zfedBlock (deflate, (uint32_t) expected.size());
    output.assign (expected.size(), 0);
    return MemUnZip (block.data(), output.data());
}

void expectOnlyDynamicBlocksAndFinalLast (const zlibref::Inflated& inflated)
{
    ASSERT_FALSE (inflated.blocks.empty());
    for (size_t i = 0; i < inflated.blocks.size(); ++i)
    {
        EXPECT_EQ (inflated.blocks[i].type, 2) << "block " << i;
        // Every block must be dynamic, and only the last may carry the final bit.
        EXPECT_EQ (inflated.blocks[i].final, i + 1 == inflated.blocks.size()) << "block " << i;
    }
}

struct Sample
{
    const char* name;
    Bytes data;
};

const std::vector<Sample>& samples()
{
    // Built once on first use; the eight entries match the index range 0 to 7 in the instantiation
    // below, which must change if samples are added.
    static const std::vector<Sample> all = {
        { "Empty", {} },
        { "OneByte", { 0x5A } },
        { "Text", corpus::wordText (50000, 1) },
        { "Random", corpus::randomBytes (70000, 2) },
        { "Runs", corpus::runs (100000, 3) },
        { "Samples", corpus::samples (90000, 4) },
        { "Mixed300K", corpus::mixed (300 * 1024, 5) },
        { "Mixed3M", corpus::mixed (3 * 1024 * 1024, 6) },
    };
    return all;
}

class RoundTrip : public testing::TestWithParam<std::tuple<size_t, int>>
{
};

// Our inflater and zlib's both give the input back; the stream is dynamic
// blocks only, ends with its final block and has nothing after it.
TEST_P (RoundTrip, InflatesBackWithMemUnZipAndZlib)
{
    const Sample& sample = samples()[std::get<0> (GetParam())];
    const int level = std::get<1> (GetParam());
    const Bytes deflated = compress (sample.data, level);

    Bytes output;
    EXPECT_EQ (memUnZip (deflated, sample.data, output), (int32_t) sample.data.size());
    EXPECT_TRUE (output == sample.data);

    const zlibref::Inflated inflated = zlibref::inflateRaw (deflated, sample.data.size());
    EXPECT_TRUE (inflated.ok);
    EXPECT_TRUE (inflated.data == sample.data);
    // No bytes may follow the final block.
    EXPECT_EQ (inflated.unusedInput, 0u);
    expectOnlyDynamicBlocksAndFinalLast (inflated);
}

// Eight samples times levels 0 to 9 give 80 cases, named like Text_Level6.
INSTANTIATE_TEST_SUITE_P (ImageCompressor, RoundTrip,
                          testing::Combine (testing::Range<size_t> (0, 8), testing::Range (0, 10)),
                          [] (const testing::TestParamInfo<std::tuple<size_t, int>>& info) {
                              return std::string (samples()[std::get<0> (info.param)].name) + "_Level"
                                     + std::to_string (std::get<1> (info.param));
                          });

TEST (ImageCompressor, EmptyInputIsOneFinalBlockHoldingOnlyItsEnd)
{
    // An empty input must still give a whole stream: one final dynamic block.
    const Bytes deflated = compress ({}, 6);
    const zlibref::Inflated inflated = zlibref::inflateRaw (deflated, 0);
    ASSERT_TRUE (inflated.ok);
    ASSERT_EQ (inflated.blocks.size(), 1u);
    expectOnlyDynamicBlocksAndFinalLast (inflated);

    Bytes output;
    EXPECT_EQ (memUnZip (deflated, {}, output), 0);
}

// These inputs end with the final block filling the output buffer to its last
// byte; the compressor must stop there rather than write a second final block.
TEST (ImageCompressor, FinalBlockThatFillsTheBufferExactlyIsTheLast)
{
    // Each deflated size is a whole number of 4096-byte steps: 9, 11 and 13 steps.
    const struct { size_t size; size_t deflated; } cases[] = { { 36738, 36864 }, { 44934, 45056 }, { 53072, 53248 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        const Bytes data = corpus::randomBytes (c.size, 7);
        const Bytes deflated = compress (data, 6);

        const zlibref::Inflated inflated = zlibref::inflateRaw (deflated, data.size());
        EXPECT_TRUE (inflated.ok);
        EXPECT_TRUE (inflated.data == data);
        EXPECT_EQ (inflated.unusedInput, 0u);
        expectOnlyDynamicBlocksAndFinalLast (inflated);
        EXPECT_EQ (deflated.size(), c.deflated); // a whole number of buffer steps
    }
}

TEST (ImageCompressor, LevelZeroCompressesExactlyAsLevelOne)
{
    for (const Bytes& data : { corpus::wordText (200000, 7), corpus::mixed (400000, 8) })
        EXPECT_TRUE (compress (data, 0) == compress (data, 1));
}

// MemUnZip reads zlib's stream when zlib chooses dynamic blocks throughout.
// At the greedy levels, where zlib has no far-match rule, the two compressors
// then agree byte for byte.
TEST (ImageCompressor, InteroperatesWithZlibWhereZlibWritesDynamicBlocks)
{
    const Bytes text = corpus::wordText (1500000, 9);
    for (int level = 1; level <= 9; ++level)
    {
        SCOPED_TRACE (level);
        const Bytes reference = zlibref::deflateRaw (text, level);
        // The test depends on zlib writing only dynamic blocks for this text, since MemUnZip
        // refuses other block types.
        expectOnlyDynamicBlocksAndFinalLast (zlibref::inflateRaw (reference, text.size()));

        Bytes output;
        EXPECT_EQ (memUnZip (reference, text, output), (int32_t) text.size());
        EXPECT_TRUE (output == text);
        // Byte equality is checked only at levels whose loop is deflateFast.
        if (deflateLevels[level].loop == deflateFast)
        {
            EXPECT_TRUE (compress (text, level) == reference);
        }
    }
}

// Input whose only repeated 3-byte string is "XYZ", 5003 bytes apart.
Bytes farRepeat()
{
    // Tries seeds in turn until the check below finds no repeated 3-byte string but the second
    // XYZ.
    for (uint32_t seed = 1;; ++seed)
    {
        std::mt19937 random (seed);
        // The leading 'a' puts the first XYZ at offset 1, and the second lands at 4 + 5000 = 5004,
        // 5003 bytes later.
        Bytes data { 'a', 'X', 'Y', 'Z' };
        auto filler = [&] (int count) {
            for (int i = 0; i < count; ++i)
            {
                uint8_t byte;
                // Filler skips X, Y and Z, so it can never form XYZ itself.
                do
                    byte = (uint8_t) random();
                while (byte == 'X' || byte == 'Y' || byte == 'Z');
                data.push_back (byte);
            }
        };
        filler (5000);
        data.insert (data.end(), { 'X', 'Y', 'Z' });
        filler (400);

        std::set<uint32_t> seen;
        int repeats = 0;
        // Each 3-byte window is packed into 24 bits; a failed insert means the window was seen
        // before.
        for (size_t i = 0; i + 2 < data.size(); ++i)
            if (! seen.insert ((uint32_t) data[i] << 16 | (uint32_t) data[i + 1] << 8 | data[i + 2]).second)
                ++repeats;
        // Exactly one repeat means the second XYZ is the input's only repeated window.
        if (repeats == 1)
            return data;
    }
}

// zlib turns such a match into literals at its lazy levels; this compressor keeps it.
TEST (ImageCompressor, KeepsThreeByteMatchesFarBack)
{
    const Bytes data = farRepeat();
    for (int level = 0; level <= deflateMaxLevel; ++level)
    {
        SCOPED_TRACE (level);
        DeflateStream stream;
        stream.nextIn = data.data();
        stream.availIn = (uint32_t) data.size();
        // The stream's input is set before the state is made from it, at each level from 0 to
        // deflateMaxLevel.
        auto state = std::make_unique<DeflateState> (stream, level);

        // Without a flush the loop stops short of the end with the block still open.
        ASSERT_EQ (deflateLevels[level].loop (*state, deflateNoFlush), BlockState::needMore);
        int farMatches = 0;
        // The loop recorded symbolCount entries; the test counts those with distance 5003 whose
        // literalBuffer slot holds 0.
        for (uint32_t i = 0; i < state->symbolCount; ++i)
            if (state->distanceBuffer[i] == 5003 && state->literalBuffer[i] == 0)
                ++farMatches;
        EXPECT_EQ (farMatches, 1);
    }
}

// Allocations left before the limited functions return null; each test sets it before use.
int allocationsAllowed = 0;

void* limitedAllocate (size_t bytes)
{
    return allocationsAllowed-- > 0 ? std::malloc (bytes) : nullptr;
}

void* limitedReallocate (void* block, size_t bytes)
{
    return allocationsAllowed-- > 0 ? std::realloc (block, bytes) : nullptr;
}

TEST (ImageCompressor, ReportsMemoryRunningOutWithEmptyOutput)
{
    const DeflateMemory limited { limitedAllocate, limitedReallocate };
    const Bytes data = corpus::randomBytes (200000, 10); // grows its buffer several times
    // 0, 1 and 2 make the first, second and third allocation fail.
    for (int allowed : { 0, 1, 2 })
    {
        SCOPED_TRACE (allowed);
        allocationsAllowed = allowed;
        // out starts non-empty to show that a failure clears it.
        Bytes out { 1, 2, 3 };
        EXPECT_FALSE (compressImage (data.data(), (uint32_t) data.size(), 6, out, limited));
        EXPECT_TRUE (out.empty());
    }

    // Enough allocations for the whole run; the result must match compressing with default memory.
    allocationsAllowed = 1000;
    Bytes out;
    EXPECT_TRUE (compressImage (data.data(), (uint32_t) data.size(), 6, out, limited));
    EXPECT_TRUE (out == compress (data, 6));
}

TEST (ImageCompressor, RefusesLevelsOutsideZeroToNine)
{
    const Bytes data = corpus::wordText (100, 11);
    // The two values just outside the accepted range.
    for (int level : { -1, 10 })
    {
        Bytes out { 1 };
        EXPECT_FALSE (compressImage (data.data(), (uint32_t) data.size(), level, out)) << level;
        EXPECT_TRUE (out.empty());
    }
}
} // namespace
