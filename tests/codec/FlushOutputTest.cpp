/*
 * Tests flushOutput, which moves a DeflateState's pending bytes into the DeflateStream's output
 * buffer and grows that buffer as needed. FlushFixture fills pending with a running byte count, so
 * after each flush every output byte equals the low 8 bits of its offset and expectConsistent can
 * check contents, pointers and counts together. One test gives the capacity expected after each
 * flush of a sequence; the other routes allocation through limitedMemory so that a chosen
 * allocation fails, and checks that the failed flush leaves capacity and pending as they were.
 */
#include "archive/DeflateState.h"
#include "archive/DeflateStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
// Allocations the limited functions may still grant; shared by both and set by each case before
// use.
int allocationsAllowed = 0;

void* limitedAllocate (size_t bytes)
{
    // Post-decrement: with 0 allowed the very first call fails.
    return allocationsAllowed-- > 0 ? std::malloc (bytes) : nullptr;
}

void* limitedReallocate (void* block, size_t bytes)
{
    return allocationsAllowed-- > 0 ? std::realloc (block, bytes) : nullptr;
}

const DeflateMemory limitedMemory { limitedAllocate, limitedReallocate };

// A stream with pending output that the test puts there directly.
struct FlushFixture
{
    explicit FlushFixture (uint32_t sizeHint)
    {
        stream.sizeHint = sizeHint;
        state = std::make_unique<DeflateState> (stream, 1);
    }

    bool flush (uint32_t pending)
    {
        // Byte i of this flush gets (written + i) mod 256, continuing the sequence from earlier
        // flushes.
        for (uint32_t i = 0; i < pending; ++i)
            state->pending[i] = (uint8_t) (written + i);
        state->pendingCount = pending;
        const bool flushed = flushOutput (stream);
        // written advances only on success, so a refused flush leaves the expected contents
        // unchanged.
        if (flushed)
            written += pending;
        return flushed;
    }

    void expectConsistent() const
    {
        // Capacity must be a whole number of 4096-byte steps.
        EXPECT_EQ (stream.capacity % 4096, 0u);
        EXPECT_EQ (stream.totalOut, written);
        // nextOut and availOut must track totalOut: the next write goes right after the flushed
        // bytes, into the space left.
        EXPECT_EQ (stream.nextOut, stream.buffer + stream.totalOut);
        EXPECT_EQ (stream.availOut, stream.capacity - stream.totalOut);
        for (uint32_t i = 0; i < written; ++i)
            ASSERT_EQ (stream.buffer[i], (uint8_t) i) << "at " << i;
    }

    DeflateStream stream;
    std::unique_ptr<DeflateState> state;
    uint32_t written = 0;
};

struct GrowthCase
{
    const char* name;
    uint32_t sizeHint;
    std::vector<uint32_t> pending;    // one flush each
    std::vector<uint32_t> capacities; // after each flush
};

TEST (FlushOutput, AllocatesFromTheHintAndGrowsInWholeSteps)
{
    // Worked expectations: half of 80000 is 40000, rounded up to 40960, ten steps; with hint 0,
    // 6000 pending needs 12000, rounded to 12288; a full 8192 plus 1 byte grows to 12288, one step
    // more; 100 + 3996 exactly fills 4096, and the later 4000 needs 8096, so 8192.
    const GrowthCase cases[] = {
        { "half the hint, rounded up", 80000, { 6000 }, { 40960 } },
        { "twice the pending when half the hint is less", 0, { 6000 }, { 12288 } },
        { "half the hint already a whole step", 16384, { 100 }, { 8192 } },
        { "grows in two steps", 16384, { 8000, 6000 }, { 8192, 16384 } },
        { "grows by one step at least", 16384, { 8192, 1 }, { 8192, 12288 } },
        { "no growth while it fits", 0, { 100, 3996, 0, 4000 }, { 4096, 4096, 4096, 8192 } },
        { "nothing pending allocates nothing", 80000, { 0 }, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlushFixture f (c.sizeHint);
        for (size_t i = 0; i < c.pending.size(); ++i)
        {
            // Each flush here must succeed and empty the pending bytes.
            ASSERT_TRUE (f.flush (c.pending[i]));
            EXPECT_EQ (f.stream.capacity, c.capacities[i]) << "after flush " << i;
            EXPECT_EQ (f.state->pendingCount, 0u);
            f.expectConsistent();
        }
    }
}

TEST (FlushOutput, FailedAllocationLeavesOutputAndPendingUntouched)
{
    struct FailCase
    {
        const char* name;
        int allocationsAllowed; // before the failing one
        std::vector<uint32_t> pending;
    };
    // With hint 0 the first flush allocates 12288, the second brings the total to 10000, and the
    // third needs 13000, so the growth is the refused allocation.
    const FailCase cases[] = {
        { "first allocation", 0, { 6000 } },
        { "growth", 1, { 6000, 4000, 3000 } }, // 12288, fits, then must grow
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlushFixture f (0);
        f.stream.memory = &limitedMemory;
        allocationsAllowed = c.allocationsAllowed;
        // Every flush but the last sets up the state before the failure.
        for (size_t i = 0; i + 1 < c.pending.size(); ++i)
            ASSERT_TRUE (f.flush (c.pending[i]));

        const uint32_t capacity = f.stream.capacity;
        EXPECT_FALSE (f.flush (c.pending.back()));
        EXPECT_EQ (f.stream.capacity, capacity);
        EXPECT_EQ (f.state->pendingCount, c.pending.back());
        // When nothing was ever allocated there is no buffer to check, and it must stay null.
        if (capacity == 0)
        {
            EXPECT_EQ (f.stream.buffer, nullptr);
        }
        else
        {
            f.expectConsistent();
        }
    }
}
} // namespace
