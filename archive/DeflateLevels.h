#pragma once

#include <cstdint>

struct DeflateState;

// What a block loop tells its driver.
enum class BlockState
{
    needMore = 0,      // more input, or a call after the output buffer filled up
    blockDone = 1,     // the input is used up and the block closed
    finishStarted = 2, // the final block is written and the buffer is exactly full
    finishDone = 3,    // the final block is written
    outOfMemory = 4    // the output buffer could not be allocated or grown
};

// Flush values of the block loops; any other non-zero value closes the
// current block at the end of the input without making it final.
constexpr int deflateNoFlush = 0;
constexpr int deflateFinish = 4;

using DeflateLoop = BlockState (*) (DeflateState& s, int flush);

BlockState deflateFast (DeflateState& s, int flush);
BlockState deflateLazy (DeflateState& s, int flush);

struct DeflateLevel
{
    uint16_t goodLength; // from a previous match this long, search a quarter of the chain
    uint16_t lazyLimit;  // lazy loop: no search after a match this long; fast loop: longest match hashed whole
    uint16_t niceLength; // stop searching at a match this long
    uint16_t chainLimit; // chain links followed at most
    DeflateLoop loop;
};

constexpr int deflateMaxLevel = 9;
extern const DeflateLevel deflateLevels[deflateMaxLevel + 1];
