#pragma once

#include <cstdint>
#include <vector>

// Writes a deflate bit stream: fields least significant bit first,
// Huffman codes most significant bit first.
class BitWriter
{
public:
    void bits (uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit ((value >> i) & 1);
    }

    void code (uint32_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit ((value >> i) & 1);
    }

    void bytes (const std::vector<uint8_t>& raw)
    {
        for (uint8_t byte : raw)
            bits (byte, 8);
    }

    const std::vector<uint8_t>& data() const { return out; }

private:
    void bit (uint32_t b)
    {
        if (used == 0)
            out.push_back (0);
        out.back() |= (uint8_t) (b << used);
        used = (used + 1) & 7;
    }

    std::vector<uint8_t> out;
    int used = 0;
};
