#pragma once

// Requests spelled out byte by byte, as a host puts them on the simulated device's
// OUT endpoint; written here independently of the core's own encoder.

#include <cstdint>
#include <vector>

constexpr uint8_t inEndpoint = 0x81;
constexpr uint8_t outEndpoint = 0x02;

inline std::vector<uint8_t> littleEndian (const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> bytes;

    for (auto w : words)
    {
        bytes.push_back ((uint8_t) w);
        bytes.push_back ((uint8_t) (w >> 8));
    }

    return bytes;
}

inline std::vector<uint8_t> request (uint16_t command, const std::vector<uint16_t>& words = {},
                                     uint16_t blockBytes = 0, uint16_t blockCount = 0)
{
    std::vector<uint8_t> bytes { 'B', 'U', 'b', 'u',
                                 (uint8_t) blockBytes, (uint8_t) (blockBytes >> 8),
                                 (uint8_t) blockCount, (uint8_t) (blockCount >> 8),
                                 (uint8_t) command, (uint8_t) (command >> 8),
                                 (uint8_t) words.size(), 0, 0, 0, 0, 0 };
    const auto data = littleEndian (words);
    bytes.insert (bytes.end(), data.begin(), data.end());
    return bytes;
}
