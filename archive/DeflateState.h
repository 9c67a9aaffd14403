#pragma once

#include "archive/DeflateCodes.h"
#include "archive/DeflateStream.h"

#include <cstdint>

namespace deflate
{
constexpr uint32_t windowBits = 15;
constexpr uint32_t windowSize = 1u << windowBits;
constexpr uint32_t windowMask = windowSize - 1;
constexpr uint32_t hashBits = 15;
constexpr uint32_t hashSize = 1u << hashBits;
constexpr uint32_t hashMask = hashSize - 1;
constexpr uint32_t hashShift = (hashBits + 2) / 3; // a byte leaves the hash after three updates
constexpr uint32_t minMatch = 3;
constexpr uint32_t maxMatch = 258;
constexpr uint32_t minLookahead = maxMatch + minMatch + 1;
constexpr uint32_t maxDistance = windowSize - minLookahead;
constexpr uint32_t symbolBufferSize = 16384;

constexpr int maxBits = 15;
constexpr int heapSize = 2 * literalCodes + 1;

// A block's worst case: every symbol a 48-bit match, plus its trees and end code.
constexpr uint32_t pendingSize = symbolBufferSize * 6 + 1024;
} // namespace deflate

// One Huffman tree under construction: leaves first, inner nodes after them.
struct DeflateTree
{
    uint32_t freq[deflate::heapSize] {};
    uint16_t dad[deflate::heapSize] {};
    uint8_t len[deflate::heapSize] {};
    uint16_t code[deflate::literalCodes] {};
    int maxCode = 0; // largest leaf with a non-zero frequency
};

struct DeflateState
{
    DeflateState (DeflateStream& stream, int level);

    DeflateStream* stream;

    int level;
    uint32_t goodLength;
    uint32_t lazyLimit;
    uint32_t niceLength;
    uint32_t chainLimit;

    // Sliding window of two window sizes, with hash heads and chains of window positions.
    uint8_t window[2 * deflate::windowSize] {};
    uint16_t prev[deflate::windowSize] {};
    uint16_t head[deflate::hashSize] {};
    uint32_t hashIndex = 0;
    uint32_t highWater = 0; // window bytes below this are initialised

    uint32_t strStart = 0;
    uint32_t lookahead = 0;
    uint32_t matchLength = deflate::minMatch - 1;
    uint32_t matchStart = 0;
    uint32_t prevLength = deflate::minMatch - 1;
    uint32_t prevMatch = 0;
    bool matchAvailable = false;

    DeflateTree literalTree;
    DeflateTree distanceTree;
    DeflateTree bitLengthTree;
    uint16_t heap[deflate::heapSize] {};
    int heapLength = 0;
    int heapMax = 0;
    uint8_t depth[deflate::heapSize] {};
    uint16_t bitLengthCount[deflate::maxBits + 1] {};

    // The block's symbols: a literal or length - 3, with distance 0 for a literal.
    uint8_t literalBuffer[deflate::symbolBufferSize] {};
    uint16_t distanceBuffer[deflate::symbolBufferSize] {};
    uint32_t symbolCount = 0;

    uint8_t pending[deflate::pendingSize] {};
    uint32_t pendingCount = 0;

    uint64_t bitBuffer = 0;
    uint32_t bitCount = 0;
};

// Block statistics back to empty: no symbols, only the end-of-block code counted.
void resetBlock (DeflateState& s);

// Writes the tallied symbols as one dynamic-Huffman block into the pending output.
void flushBlock (DeflateState& s, bool last);

// Slides the window when needed and tops up the lookahead from the stream.
void fillWindow (DeflateState& s);

// The longest match for the string at strStart along the chain from curMatch;
// sets matchStart.
uint32_t longestMatch (DeflateState& s, uint32_t curMatch);

// Copies at most n input bytes to destination; returns how many it copied.
uint32_t readInput (DeflateStream& stream, uint8_t* destination, uint32_t n);

inline void updateHash (DeflateState& s, uint8_t c)
{
    s.hashIndex = ((s.hashIndex << deflate::hashShift) ^ c) & deflate::hashMask;
}

// Enters the string at position into its hash chain; returns the chain's previous head.
inline uint32_t insertString (DeflateState& s, uint32_t position)
{
    updateHash (s, s.window[position + deflate::minMatch - 1]);
    const uint32_t previousHead = s.head[s.hashIndex];
    s.prev[position & deflate::windowMask] = (uint16_t) previousHead;
    s.head[s.hashIndex] = (uint16_t) position;
    return previousHead;
}

// Both return true when the symbol buffer is full and the block must close.
inline bool tallyLiteral (DeflateState& s, uint8_t c)
{
    s.literalBuffer[s.symbolCount] = c;
    s.distanceBuffer[s.symbolCount++] = 0;
    ++s.literalTree.freq[c];
    return s.symbolCount == deflate::symbolBufferSize - 1;
}

inline bool tallyMatch (DeflateState& s, uint32_t distance, uint32_t lengthMinusMin)
{
    s.literalBuffer[s.symbolCount] = (uint8_t) lengthMinusMin;
    s.distanceBuffer[s.symbolCount++] = (uint16_t) distance;
    ++s.literalTree.freq[deflate::codeTables.lengthCode[lengthMinusMin] + deflate::literals + 1];
    ++s.distanceTree.freq[deflate::distanceCode (distance - 1)];
    return s.symbolCount == deflate::symbolBufferSize - 1;
}
