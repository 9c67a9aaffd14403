/*
 * The two block loops turn buffered input into tallied literals and matches: deflateFast takes
 * each match at once, while deflateLazy holds a match back one position to see whether the next
 * one is longer. Both top up the window through topUp, insert each position into the hash chains
 * and search with longestMatch. Whenever the symbol buffer fills, they close a block through
 * flushBlock and flushOutput. At the end of input, finishInput closes the last block, marking it
 * final only when the flush value is deflateFinish. A loop returns needMore when it must wait for
 * input or when the output buffer is full.
 */
#include "archive/DeflateLevels.h"
#include "archive/DeflateState.h"

using namespace deflate;

namespace
{
// Closes the current block and moves it into the output buffer.
bool closeBlock (DeflateState& s, bool last)
{
    flushBlock (s, last);
    return flushOutput (*s.stream);
}

// Runs once the lookahead is empty. A full output buffer after the flush is reported as needMore
// or finishStarted rather than as a done state.
BlockState finishInput (DeflateState& s, int flush)
{
    const bool last = flush == deflateFinish;
    if (! closeBlock (s, last))
        return BlockState::outOfMemory;
    if (s.stream->availOut == 0)
        return last ? BlockState::finishStarted : BlockState::needMore;
    return last ? BlockState::finishDone : BlockState::blockDone;
}

enum class Lookahead
{
    enough,
    needMore,
    atEnd
};

Lookahead topUp (DeflateState& s, int flush)
{
    // minLookahead is 262 (258 + 3 + 1): enough for a longest match plus the bytes that start the
    // next hash.
    if (s.lookahead >= minLookahead)
        return Lookahead::enough;

    fillWindow (s);
    // With no flush, a short lookahead waits for more input instead of encoding the tail; with any
    // flush, whatever is left is encoded.
    if (s.lookahead < minLookahead && flush == deflateNoFlush)
        return Lookahead::needMore;
    return s.lookahead == 0 ? Lookahead::atEnd : Lookahead::enough;
}
} // namespace

// Greedy: takes the longest match at each position as it comes.
BlockState deflateFast (DeflateState& s, int flush)
{
    for (;;)
    {
        const Lookahead ahead = topUp (s, flush);
        if (ahead == Lookahead::needMore)
            return BlockState::needMore;
        if (ahead == Lookahead::atEnd)
            break;

        // A head of 0 counts as no earlier string, so the search is skipped for it.
        uint32_t hashHead = 0;
        if (s.lookahead >= minMatch)
            hashHead = insertString (s, s.strStart);
        // Chains reaching farther back than maxDistance (32768 - 262 = 32506) are not searched.
        // matchLength then stays below minMatch, since both match branches below leave it at 0.
        if (hashHead != 0 && s.strStart - hashHead <= maxDistance)
            s.matchLength = longestMatch (s, hashHead);

        bool blockFull;
        if (s.matchLength >= minMatch)
        {
            // tallyMatch takes the distance back to the match and the length minus 3.
            blockFull = tallyMatch (s, s.strStart - s.matchStart, s.matchLength - minMatch);
            s.lookahead -= s.matchLength;

            // Shorter matches keep every covered position in the hash chains. The first position
            // was inserted above, so matchLength - 1 more follow; for a match of 5, positions
            // strStart+1 to strStart+4 are inserted, then strStart moves past the match.
            if (s.matchLength <= s.lazyLimit && s.lookahead >= minMatch)
            {
                --s.matchLength;
                do
                    insertString (s, ++s.strStart);
                while (--s.matchLength != 0);
                ++s.strStart;
            }
            else
            {
                // Long matches are not hashed position by position: restart the hash after them.
                s.strStart += s.matchLength;
                s.matchLength = 0;
                // Primes the rolling hash with the first two bytes at the new position, so the
                // next insertString completes it with the third.
                s.hashIndex = s.window[s.strStart];
                updateHash (s, s.window[s.strStart + 1]);
            }
        }
        else
        {
            blockFull = tallyLiteral (s, s.window[s.strStart]);
            --s.lookahead;
            ++s.strStart;
        }

        // When a closed block fills the output buffer, the loop returns and keeps its place for
        // the next call.
        if (blockFull)
        {
            if (! closeBlock (s, false))
                return BlockState::outOfMemory;
            if (s.stream->availOut == 0)
                return BlockState::needMore;
        }
    }

    return finishInput (s, flush);
}

// Lazy: a match is kept only when the match at the next position is not longer.
BlockState deflateLazy (DeflateState& s, int flush)
{
    for (;;)
    {
        const Lookahead ahead = topUp (s, flush);
        if (ahead == Lookahead::needMore)
            return BlockState::needMore;
        if (ahead == Lookahead::atEnd)
            break;

        uint32_t hashHead = 0;
        if (s.lookahead >= minMatch)
            hashHead = insertString (s, s.strStart);

        // The match found at the previous position becomes the candidate. A new search runs only
        // when that candidate is shorter than lazyLimit.
        s.prevLength = s.matchLength;
        s.prevMatch = s.matchStart;
        s.matchLength = minMatch - 1;
        if (hashHead != 0 && s.prevLength < s.lazyLimit && s.strStart - hashHead <= maxDistance)
            s.matchLength = longestMatch (s, hashHead);

        // The previous match wins when the match here is not longer. It is emitted, and this
        // position and the rest of that match are skipped.
        if (s.prevLength >= minMatch && s.matchLength <= s.prevLength)
        {
            // maxInsert is the last position whose three bytes all lie in the lookahead; positions
            // past it are skipped and not hashed.
            const uint32_t maxInsert = s.strStart + s.lookahead - minMatch;
            const bool blockFull = tallyMatch (s, s.strStart - 1 - s.prevMatch, s.prevLength - minMatch);

            // The match began one position back; hash the rest of it.
            s.lookahead -= s.prevLength - 1;
            // The match started at strStart - 1, and both that position and strStart are already
            // inserted, so prevLength - 2 positions remain. A match of 4 hashes two more, and
            // strStart then lands just past the match.
            s.prevLength -= 2;
            do
            {
                if (++s.strStart <= maxInsert)
                    insertString (s, s.strStart);
            } while (--s.prevLength != 0);
            // Nothing is held back after a match is emitted, and the reset keeps the next position
            // from being compared against a stale match.
            s.matchAvailable = false;
            s.matchLength = minMatch - 1;
            ++s.strStart;

            if (blockFull)
            {
                if (! closeBlock (s, false))
                    return BlockState::outOfMemory;
                if (s.stream->availOut == 0)
                    return BlockState::needMore;
            }
        }
        else if (s.matchAvailable)
        {
            // The previous position's match lost: it goes out as a literal.
            const bool blockFull = tallyLiteral (s, s.window[s.strStart - 1]);
            // The position advances even when the block closes; a full output buffer returns only
            // after the advance, so the next call resumes at the following position.
            if (blockFull && ! closeBlock (s, false))
                return BlockState::outOfMemory;
            ++s.strStart;
            --s.lookahead;
            if (blockFull && s.stream->availOut == 0)
                return BlockState::needMore;
        }
        else
        {
            // No match is held yet: this position is held back to compare with the next one.
            s.matchAvailable = true;
            ++s.strStart;
            --s.lookahead;
        }
    }

    // A position still held back at the end goes out as a literal before the last block closes.
    if (s.matchAvailable)
    {
        tallyLiteral (s, s.window[s.strStart - 1]);
        s.matchAvailable = false;
    }

    return finishInput (s, flush);
}
