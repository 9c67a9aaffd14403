/*
 * Owns the compressed output. flushOutput copies a state's pending bytes into a heap buffer, which
 * it allocates on first use and grows as needed through the stream's DeflateMemory functions; the
 * destructor frees the buffer.
 */
#include "archive/DeflateStream.h"

#include "archive/DeflateState.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint64_t growthStep = 4096;

void* systemAllocate (size_t bytes)
{
    return std::malloc (bytes);
}

void* systemReallocate (void* block, size_t bytes)
{
    return std::realloc (block, bytes);
}

uint64_t roundUpToStep (uint64_t bytes)
{
    // Example: 5000 rounds up to 8192, while 4096 stays 4096.
    return (bytes + growthStep - 1) / growthStep * growthStep;
}
} // namespace

const DeflateMemory systemDeflateMemory { systemAllocate, systemReallocate };

DeflateStream::~DeflateStream()
{
    std::free (buffer);
}

bool flushOutput (DeflateStream& stream)
{
    DeflateState& s = *stream.state;
    const uint32_t pending = s.pendingCount;
    if (pending == 0)
        return true;

    if (pending > stream.availOut)
    {
        uint64_t capacity;
        void* grown;
        // First allocation: half the size hint, or twice the pending bytes when that is smaller. A
        // hint of 100000 with 3000 pending gives 50000, rounded up to 53248.
        if (stream.nextOut == nullptr)
        {
            capacity = stream.sizeHint / 2;
            if (capacity < pending)
                capacity = 2 * (uint64_t) pending;
            capacity = roundUpToStep (capacity);
            // Checked before allocating, so the 32-bit capacity and counters cannot wrap.
            if (capacity > UINT32_MAX)
                return false;
            grown = stream.memory->allocate ((size_t) capacity);
        }
        else
        {
            capacity = stream.capacity;
            // Grows in 4096-byte steps until everything written so far plus the pending bytes
            // fits.
            do
                capacity += growthStep;
            while (capacity < (uint64_t) stream.totalOut + pending);
            if (capacity > UINT32_MAX)
                return false;
            grown = stream.memory->reallocate (stream.buffer, (size_t) capacity);
        }

        if (grown == nullptr)
            return false;

        stream.buffer = static_cast<uint8_t*> (grown);
        stream.capacity = (uint32_t) capacity;
        // realloc may move the block, so the write position is rebuilt from totalOut.
        stream.nextOut = stream.buffer + stream.totalOut;
        stream.availOut = stream.capacity - stream.totalOut;
    }

    std::memcpy (stream.nextOut, s.pending, pending);
    stream.nextOut += pending;
    stream.totalOut += pending;
    stream.availOut -= pending;
    s.pendingCount = 0;
    return true;
}
