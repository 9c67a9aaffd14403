/*
 * Maintains the sliding window of a deflate compressor and searches it for matches. fillWindow
 * reads input into the window, slides the upper half down and lowers the hash chains once the
 * current position runs far enough past the first half, then zeroes a margin past the data so that
 * the 8-byte reads in matchLength see fixed bytes. longestMatch walks a hash chain from a
 * candidate, rejects most candidates cheaply before calling matchLength, returns the best length
 * and leaves its start in matchStart.
 */
#include "archive/DeflateState.h"

#include <cstring>

using namespace deflate;

namespace
{
// Lowers every hash head and chain link by one window size; links that
// would fall below the window end their chain.
void slideHash (DeflateState& s)
{
    for (auto& position : s.head)
        position = (uint16_t) (position >= windowSize ? position - windowSize : 0);
    for (auto& position : s.prev)
        position = (uint16_t) (position >= windowSize ? position - windowSize : 0);
}

// Keeps the bytes a match search may read past the data deterministic.
void clearPastData (DeflateState& s)
{
    constexpr uint32_t windowEnd = 2 * windowSize;
    // Once highWater reaches the end of the two-window buffer, every byte a search can read is
    // already set.
    if (s.highWater >= windowEnd)
        return;

    const uint32_t dataEnd = s.strStart + s.lookahead;
    // Data has grown past highWater: zero up to maxMatch bytes right after it, never past the
    // window's end.
    if (s.highWater < dataEnd)
    {
        uint32_t bytes = windowEnd - dataEnd;
        if (bytes > maxMatch)
            bytes = maxMatch;
        std::memset (s.window + dataEnd, 0, bytes);
        s.highWater = dataEnd + bytes;
    }
    else if (s.highWater < dataEnd + maxMatch)
    {
        uint32_t bytes = dataEnd + maxMatch - s.highWater;
        if (bytes > windowEnd - s.highWater)
            bytes = windowEnd - s.highWater;
        std::memset (s.window + s.highWater, 0, bytes);
        s.highWater += bytes;
    }
}

// Length of the common prefix of two strings that already agree in their first two bytes.
inline uint32_t matchLength (const uint8_t* scan, const uint8_t* match)
{
    // Eight bytes per step from offset 2; the lowest set bit of the XOR divided by eight is the
    // first differing byte, e.g. i = 10 and bit 19 give 12. A word can reach past maxMatch, hence
    // the cap.
    for (uint32_t i = 2; i < maxMatch; i += 8)
    {
        uint64_t a, b;
        std::memcpy (&a, scan + i, 8);
        std::memcpy (&b, match + i, 8);
        const uint64_t differ = a ^ b;
        if (differ != 0)
        {
            const uint32_t length = i + (uint32_t) (__builtin_ctzll (differ) >> 3);
            return length < maxMatch ? length : maxMatch;
        }
    }
    return maxMatch;
}
} // namespace

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "matchLength compares words of little-endian bytes");

uint32_t readInput (DeflateStream& stream, uint8_t* destination, uint32_t n)
{
    const uint32_t count = stream.availIn < n ? stream.availIn : n;
    if (count == 0)
        return 0;

    std::memcpy (destination, stream.nextIn, count);
    stream.nextIn += count;
    stream.availIn -= count;
    stream.totalIn += count;
    return count;
}

void fillWindow (DeflateState& s)
{
    DeflateStream& stream = *s.stream;
    do
    {
        uint32_t more = 2 * windowSize - s.lookahead - s.strStart;

        // At least maxDistance into the upper half: the windowSize - more filled bytes of that
        // half move down and every position drops by windowSize, freeing a window of room.
        if (s.strStart >= windowSize + maxDistance)
        {
            std::memcpy (s.window, s.window + windowSize, windowSize - more);
            s.matchStart -= windowSize;
            s.strStart -= windowSize;
            slideHash (s);
            more += windowSize;
        }

        if (stream.availIn == 0)
            break;

        s.lookahead += readInput (stream, s.window + s.strStart + s.lookahead, more);

        // Primes the rolling hash from the first two bytes at strStart, which needs minMatch bytes
        // of lookahead.
        if (s.lookahead >= minMatch)
        {
            s.hashIndex = s.window[s.strStart];
            updateHash (s, s.window[s.strStart + 1]);
        }
    } while (s.lookahead < minLookahead && stream.availIn != 0);

    clearPastData (s);
}

uint32_t longestMatch (DeflateState& s, uint32_t curMatch)
{
    uint32_t chainLength = s.chainLimit;
    const uint8_t* const scan = s.window + s.strStart;
    uint32_t bestLength = s.prevLength;
    uint32_t niceLength = s.niceLength;
    // Candidates at or below limit lie farther back than maxDistance and end the walk.
    const uint32_t limit = s.strStart > maxDistance ? s.strStart - maxDistance : 0;

    // A previous match already reaching goodLength quarters the chain walk; niceLength cannot
    // exceed the lookahead, so a match stops the search early once it covers all remaining data.
    if (s.prevLength >= s.goodLength)
        chainLength >>= 2;
    if (niceLength > s.lookahead)
        niceLength = s.lookahead;

    uint8_t scanEnd1 = scan[bestLength - 1];
    uint8_t scanEnd = scan[bestLength];
    do
    {
        const uint8_t* const match = s.window + curMatch;
        // Cheap rejections first: a longer match must agree at the current best end.
        if (match[bestLength] != scanEnd || match[bestLength - 1] != scanEnd1 || match[0] != scan[0]
            || match[1] != scan[1])
            continue;

        const uint32_t length = matchLength (scan, match);
        if (length > bestLength)
        {
            s.matchStart = curMatch;
            bestLength = length;
            if (length >= niceLength)
                break;
            scanEnd1 = scan[bestLength - 1];
            scanEnd = scan[bestLength];
        }
    } while ((curMatch = s.prev[curMatch & windowMask]) > limit && --chainLength != 0);

    // A match may run into the zeroed bytes past the data, so its length is capped at the
    // lookahead.
    return bestLength <= s.lookahead ? bestLength : s.lookahead;
}
