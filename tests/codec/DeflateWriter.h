#pragma once

#include "BitWriter.h"

#include <cstdint>
#include <vector>

// A canonical Huffman code made from code lengths, as a decoder rebuilds it.
struct CanonicalCode
{
    CanonicalCode() = default;
    explicit CanonicalCode (const std::vector<int>& lengths);

    void send (BitWriter& out, int symbol) const;

    std::vector<int> lengths;
    std::vector<uint32_t> codes;
};

// Builds deflate blocks field by field, so that a test can put any value,
// valid or not, into any field.
class DeflateWriter
{
public:
    void blockHeader (bool final, int type = 2);
    void counts (int hlit, int hdist, int hclen);
    // Sends the first `sent` lengths in transmission order; later symbols get 0.
    void codeLengthCode (const std::vector<int>& lengthsBySymbol, int sent = 19);
    void lengthSymbol (int symbol, uint32_t extra = 0);
    // Sends every length as a plain symbol and takes the codes for the data.
    void lengths (const std::vector<int>& literal, const std::vector<int>& distance);
    // A whole dynamic block header with a complete code-length code; another type
    // in the first bits makes a block that is dynamic in all but its type.
    void dynamicHeader (bool final, const std::vector<int>& literal, const std::vector<int>& distance, int type = 2);

    void literal (int byte);
    void match (int length, int distance);
    void endOfBlock();

    BitWriter out;

private:
    CanonicalCode codeLengths;
    CanonicalCode literals;
    CanonicalCode distances;
};

// Complete codes over the whole alphabets (286 literal/length, 30 distance symbols).
std::vector<int> fullLiteralLengths();
std::vector<int> fullDistanceLengths();
// A code-length code that codes all 19 symbols.
std::vector<int> fullCodeLengthLengths();

// Wraps deflate data in a "zFED" block header.
std::vector<uint8_t> zfedBlock (const std::vector<uint8_t>& deflate, uint32_t expectedSize);
