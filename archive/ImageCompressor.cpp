/*
 * Compresses a whole buffer into raw deflate by calling the chosen level's loop function until it
 * reports a finish, then copies the stream's output buffer into out.
 */
#include "archive/ImageCompressor.h"

#include "archive/DeflateLevels.h"
#include "archive/DeflateState.h"

#include <memory>
#include <new>

bool compressImage (const uint8_t* data, uint32_t size, int level, std::vector<uint8_t>& out)
{
    return compressImage (data, size, level, out, systemDeflateMemory);
}

bool compressImage (const uint8_t* data, uint32_t size, int level, std::vector<uint8_t>& out,
                    const DeflateMemory& memory)
{
    out.clear();
    // A null pointer is accepted only for an empty input.
    if (level < 0 || level > deflateMaxLevel || (data == nullptr && size != 0))
        return false;

    DeflateStream stream;
    stream.memory = &memory;
    stream.nextIn = data;
    stream.availIn = size;
    stream.sizeHint = size;

    const std::unique_ptr<DeflateState> state (new (std::nothrow) DeflateState (stream, level));
    if (state == nullptr)
        return false;

    const DeflateLoop loop = deflateLevels[level].loop;
    for (;;)
    {
        // Every call asks for a finish; repeating stops once the finish has started or completed.
        const BlockState result = loop (*state, deflateFinish);
        if (result == BlockState::outOfMemory)
            return false;
        // Every flush empties the pending output, so a started finish is a
        // finished one; calling again would append a second final block.
        if (result == BlockState::finishStarted || result == BlockState::finishDone)
            break;
    }

    try
    {
        // Copies totalOut bytes; a failed allocation empties out and reports false.
        out.assign (stream.buffer, stream.buffer + stream.totalOut);
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        return false;
    }
    return true;
}
