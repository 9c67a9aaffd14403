/*
 * Writes a block of tallied symbols as one dynamic-Huffman deflate block. flushBlock builds the
 * literal/length and distance trees from their frequencies, then a code-length tree from the
 * run-length form of both trees' code lengths. It then sends the block header, the trees and the
 * symbols through sendBits into the state's pending buffer. The three trees share the state's
 * heap, depth and bitLengthCount scratch space, so they are built one after another. resetBlock
 * clears the counts for the next block.
 */
#include "archive/DeflateState.h"

using namespace deflate;

namespace
{
// Code-length codes are at most 7 bits long, because their lengths go out in 3-bit fields.
constexpr int maxBitLengthBits = 7;
constexpr int repeatPrevious = 16;  // 3..6 copies of the previous length, 2 extra bits
constexpr int repeatZeros = 17;     // 3..10 zeros, 3 extra bits
constexpr int repeatManyZeros = 18; // 11..138 zeros, 7 extra bits

struct TreeShape
{
    int elements;
    int maxLength;
};

constexpr TreeShape literalShape { literalCodes, maxBits };
constexpr TreeShape distanceShape { distanceCodes, maxBits };
constexpr TreeShape bitLengthShape { bitLengthCodes, maxBitLengthBits };

void putByte (DeflateState& s, uint8_t byte)
{
    s.pending[s.pendingCount++] = byte;
}

// Bits gather least significant first in a 64-bit buffer and leave as four bytes once 32 are held.
// Each call adds at most 15 bits, so fewer than 48 are ever held.
inline void sendBits (DeflateState& s, uint32_t value, uint32_t length)
{
    s.bitBuffer |= (uint64_t) value << s.bitCount;
    s.bitCount += length;
    if (s.bitCount >= 32)
    {
        uint8_t* out = s.pending + s.pendingCount;
        for (int i = 0; i < 4; ++i)
            out[i] = (uint8_t) (s.bitBuffer >> (8 * i));
        s.pendingCount += 4;
        s.bitBuffer >>= 32;
        s.bitCount -= 32;
    }
}

inline void sendCode (DeflateState& s, const DeflateTree& tree, int symbol)
{
    sendBits (s, tree.code[symbol], tree.len[symbol]);
}

// Pads the last bits to a whole byte.
void flushBitsToByte (DeflateState& s)
{
    // Example: 11 bits held give two bytes, the second padded with zeros.
    while (s.bitCount > 0)
    {
        putByte (s, (uint8_t) s.bitBuffer);
        s.bitBuffer >>= 8;
        s.bitCount = s.bitCount > 8 ? s.bitCount - 8 : 0;
    }
    s.bitBuffer = 0;
}

// Ties go to the shallower subtree, which keeps the code lengths short.
bool lighter (const DeflateTree& tree, const uint8_t* depth, int n, int m)
{
    return tree.freq[n] < tree.freq[m] || (tree.freq[n] == tree.freq[m] && depth[n] <= depth[m]);
}

// Restores the 1-based min-heap of node numbers, ordered by lighter, below position k: the node at
// k moves down past any lighter child.
void siftDown (DeflateState& s, const DeflateTree& tree, int k)
{
    const int node = s.heap[k];
    for (int child = k << 1; child <= s.heapLength; child <<= 1)
    {
        if (child < s.heapLength && lighter (tree, s.depth, s.heap[child + 1], s.heap[child]))
            ++child;
        if (lighter (tree, s.depth, node, s.heap[child]))
            break;
        s.heap[k] = s.heap[child];
        k = child;
    }
    s.heap[k] = (uint16_t) node;
}

// Code lengths from the finished tree, limited to maxLength: an overflowing
// leaf moves down next to a shorter one, which moves down with it.
void generateBitLengths (DeflateState& s, DeflateTree& tree, int maxLength)
{
    for (auto& count : s.bitLengthCount)
        count = 0;

    // From heapMax on, the heap holds the nodes in the order they were merged, root first. Each
    // node's parent therefore has its length set before the node itself.
    tree.len[s.heap[s.heapMax]] = 0;
    int overflow = 0;
    int h = s.heapMax + 1;
    for (; h < heapSize; ++h)
    {
        const int n = s.heap[h];
        int bits = tree.len[tree.dad[n]] + 1;
        if (bits > maxLength)
        {
            bits = maxLength;
            ++overflow;
        }
        tree.len[n] = (uint8_t) bits;
        // Inner nodes get lengths too, but only leaves are counted.
        if (n <= tree.maxCode)
            ++s.bitLengthCount[bits];
    }

    if (overflow == 0)
        return;

    // Only the counts per length change here; the leaves get their lengths anew below.
    do
    {
        int bits = maxLength - 1;
        while (s.bitLengthCount[bits] == 0)
            --bits;
        --s.bitLengthCount[bits];
        s.bitLengthCount[bits + 1] += 2;
        --s.bitLengthCount[maxLength];
        overflow -= 2;
    } while (overflow > 0);

    // Hand the lengths out again, longest to the least frequent leaves.
    h = heapSize;
    for (int bits = maxLength; bits != 0; --bits)
    {
        for (int n = s.bitLengthCount[bits]; n != 0;)
        {
            const int m = s.heap[--h];
            // Inner nodes, numbered from the element count on, are skipped.
            if (m > tree.maxCode)
                continue;
            tree.len[m] = (uint8_t) bits;
            --n;
        }
    }
}

// Canonical codes: each length's first code follows the codes of all shorter lengths, so the
// lengths alone define the code. Example: one 1-bit and two 2-bit lengths give codes 0, 10 and 11.
void generateCodes (DeflateTree& tree, const uint16_t* bitLengthCount)
{
    uint16_t nextCode[maxBits + 1] = {};
    uint32_t code = 0;
    for (int bits = 1; bits <= maxBits; ++bits)
    {
        code = (code + bitLengthCount[bits - 1]) << 1;
        nextCode[bits] = (uint16_t) code;
    }

    for (int n = 0; n <= tree.maxCode; ++n)
    {
        const int len = tree.len[n];
        if (len == 0)
            continue;
        // Huffman codes go out most significant bit first, sendBits least first.
        uint32_t forward = nextCode[len]++;
        uint32_t reversed = 0;
        for (int i = 0; i < len; ++i, forward >>= 1)
            reversed = (reversed << 1) | (forward & 1);
        tree.code[n] = (uint16_t) reversed;
    }
}

// Builds a Huffman tree by repeated merging. Leaves with a non-zero frequency go into a min-heap,
// and the two lightest are joined under a new inner node until one remains; lengths and codes are
// then derived from the parent links.
void buildTree (DeflateState& s, DeflateTree& tree, TreeShape shape)
{
    s.heapLength = 0;
    s.heapMax = heapSize;

    int maxCode = -1;
    for (int n = 0; n < shape.elements; ++n)
    {
        if (tree.freq[n] != 0)
        {
            s.heap[++s.heapLength] = (uint16_t) (maxCode = n);
            s.depth[n] = 0;
        }
        else
        {
            tree.len[n] = 0;
        }
    }

    // A code needs two symbols at least, even when fewer occur.
    while (s.heapLength < 2)
    {
        // Fills in with frequency-1 symbols: with no symbols, 0 and 1 are added; with only symbol
        // 1, symbol 2 is added; with only symbol 5, symbol 0 is added.
        const int node = maxCode < 2 ? ++maxCode : 0;
        s.heap[++s.heapLength] = (uint16_t) node;
        tree.freq[node] = 1;
        s.depth[node] = 0;
    }
    tree.maxCode = maxCode;

    for (int n = s.heapLength / 2; n >= 1; --n)
        siftDown (s, tree, n);

    // Inner nodes are numbered from the element count up, after the leaves.
    int node = shape.elements;
    do
    {
        const int n = s.heap[1];
        s.heap[1] = s.heap[s.heapLength--];
        siftDown (s, tree, 1);
        const int m = s.heap[1];

        // The two lightest go to the heap's upper part, which grows down from heapSize, for
        // generateBitLengths to read.
        s.heap[--s.heapMax] = (uint16_t) n;
        s.heap[--s.heapMax] = (uint16_t) m;

        tree.freq[node] = tree.freq[n] + tree.freq[m];
        // Depth breaks frequency ties in lighter.
        s.depth[node] = (uint8_t) ((s.depth[n] >= s.depth[m] ? s.depth[n] : s.depth[m]) + 1);
        tree.dad[n] = tree.dad[m] = (uint16_t) node;

        s.heap[1] = (uint16_t) node++;
        siftDown (s, tree, 1);
    } while (s.heapLength >= 2);

    // The root goes last, at heapMax.
    s.heap[--s.heapMax] = s.heap[1];

    generateBitLengths (s, tree, shape.maxLength);
    generateCodes (tree, s.bitLengthCount);
}

// Walks a tree's code lengths in runs, as they are sent: fewer than
// minCount equal lengths go out one by one, longer runs as repeat codes.
template <typename Run>
void forEachLengthRun (const DeflateTree& tree, int maxCode, Run&& run)
{
    int previous = -1;
    int next = tree.len[0];
    int count = 0;
    // A run of zeros can use the repeat-zero codes, from 3 up to 138. A run of another length
    // sends the length once and then repeats of 3 to 6, so it needs at least 4 and holds at most
    // 7.
    int maxCount = next == 0 ? 138 : 7;
    int minCount = next == 0 ? 3 : 4;

    for (int n = 0; n <= maxCode; ++n)
    {
        const int current = next;
        // next is -1 past maxCode, so the last run always ends there.
        next = n < maxCode ? tree.len[n + 1] : -1;
        if (++count < maxCount && current == next)
            continue;

        run (current, previous, count, minCount);

        count = 0;
        previous = current;
        if (next == 0)
        {
            maxCount = 138;
            minCount = 3;
        }
        else if (current == next)
        {
            // A run cut at its limit continues with the same length. That length is already the
            // previous one, so the rest needs only repeats of 3 to 6.
            maxCount = 6;
            minCount = 3;
        }
        else
        {
            maxCount = 7;
            minCount = 4;
        }
    }
}

void countLengthRuns (DeflateState& s, const DeflateTree& tree)
{
    // Counts how often each code-length symbol will be sent, making the same choices as
    // sendLengthRuns, so the code-length tree fits what goes out.
    uint32_t* freq = s.bitLengthTree.freq;
    forEachLengthRun (tree, tree.maxCode, [freq] (int current, int previous, int count, int minCount) {
        if (count < minCount)
            freq[current] += (uint32_t) count;
        else if (current != 0)
        {
            if (current != previous)
                ++freq[current];
            ++freq[repeatPrevious];
        }
        else if (count <= 10)
            ++freq[repeatZeros];
        else
            ++freq[repeatManyZeros];
    });
}

void sendLengthRuns (DeflateState& s, const DeflateTree& tree)
{
    const DeflateTree& codes = s.bitLengthTree;
    forEachLengthRun (tree, tree.maxCode, [&s, &codes] (int current, int previous, int count, int minCount) {
        if (count < minCount)
        {
            while (count-- > 0)
                sendCode (s, codes, current);
        }
        else if (current != 0)
        {
            if (current != previous)
            {
                sendCode (s, codes, current);
                --count;
            }
            sendCode (s, codes, repeatPrevious);
            // Example: seven 8s after a 5 go out as one 8, then code 16 with extra bits 3 for six
            // repeats.
            sendBits (s, (uint32_t) count - 3, 2);
        }
        else if (count <= 10)
        {
            sendCode (s, codes, repeatZeros);
            sendBits (s, (uint32_t) count - 3, 3);
        }
        else
        {
            sendCode (s, codes, repeatManyZeros);
            sendBits (s, (uint32_t) count - 11, 7);
        }
    });
}

// Builds the code-length code; returns the index in bitLengthOrder of the last code sent.
int buildBitLengthTree (DeflateState& s)
{
    countLengthRuns (s, s.literalTree);
    countLengthRuns (s, s.distanceTree);
    buildTree (s, s.bitLengthTree, bitLengthShape);

    // Trailing zero lengths in bitLengthOrder are dropped, but the four the header's minimum
    // requires are always kept.
    int last = bitLengthCodes - 1;
    for (; last >= 3; --last)
        if (s.bitLengthTree.len[bitLengthOrder[last]] != 0)
            break;
    return last;
}

void sendTrees (DeflateState& s, int lastBitLengthIndex)
{
    // Header counts: HLIT is literal codes - 257, HDIST is distance codes - 1, HCLEN is
    // code-length codes - 4. The literal tree always reaches code 256, because end-of-block is
    // counted.
    sendBits (s, (uint32_t) (s.literalTree.maxCode + 1 - 257), 5);
    sendBits (s, (uint32_t) s.distanceTree.maxCode, 5);
    sendBits (s, (uint32_t) (lastBitLengthIndex + 1 - 4), 4);
    for (int rank = 0; rank <= lastBitLengthIndex; ++rank)
        sendBits (s, s.bitLengthTree.len[bitLengthOrder[rank]], 3);
    sendLengthRuns (s, s.literalTree);
    sendLengthRuns (s, s.distanceTree);
}

void sendSymbols (DeflateState& s)
{
    const DeflateTree& literal = s.literalTree;
    const DeflateTree& distance = s.distanceTree;
    for (uint32_t i = 0; i < s.symbolCount; ++i)
    {
        // Literals carry distance 0. A match stores length - 3 and its distance, which is
        // decremented to index the code tables.
        const uint32_t lc = s.literalBuffer[i];
        uint32_t dist = s.distanceBuffer[i];
        if (dist == 0)
        {
            sendCode (s, literal, (int) lc);
            continue;
        }

        uint32_t code = codeTables.lengthCode[lc];
        sendCode (s, literal, (int) code + literals + 1);
        if (extraLengthBits[code] != 0)
            sendBits (s, lc - codeTables.baseLength[code], extraLengthBits[code]);

        --dist;
        code = distanceCode (dist);
        sendCode (s, distance, (int) code);
        if (extraDistanceBits[code] != 0)
            sendBits (s, dist - codeTables.baseDistance[code], extraDistanceBits[code]);
    }
    sendCode (s, literal, endOfBlock);
}
} // namespace

void resetBlock (DeflateState& s)
{
    for (int n = 0; n < literalCodes; ++n)
        s.literalTree.freq[n] = 0;
    for (int n = 0; n < distanceCodes; ++n)
        s.distanceTree.freq[n] = 0;
    for (int n = 0; n < bitLengthCodes; ++n)
        s.bitLengthTree.freq[n] = 0;
    // The end-of-block code is sent once per block, so it is counted in advance.
    s.literalTree.freq[endOfBlock] = 1;
    s.symbolCount = 0;
}

void flushBlock (DeflateState& s, bool last)
{
    buildTree (s, s.literalTree, literalShape);
    buildTree (s, s.distanceTree, distanceShape);
    const int lastBitLengthIndex = buildBitLengthTree (s);

    // Block header: bit 0 marks the final block, and the value 2 in the next two bits marks
    // dynamic Huffman codes.
    sendBits (s, 4u + (last ? 1u : 0u), 3);
    sendTrees (s, lastBitLengthIndex);
    sendSymbols (s);
    resetBlock (s);

    // Only the final block is padded to a byte; earlier blocks leave their last bits in bitBuffer
    // for the next block.
    if (last)
        flushBitsToByte (s);
}
