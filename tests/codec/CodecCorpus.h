#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Deterministic sample data for the codec's tests and benchmarks.
namespace corpus
{
using Bytes = std::vector<uint8_t>;

Bytes wordText (size_t bytes, uint32_t seed);  // lines of words from a small vocabulary
Bytes randomBytes (size_t bytes, uint32_t seed);
Bytes runs (size_t bytes, uint32_t seed);      // runs of one byte, 1 to 600 long
Bytes samples (size_t bytes, uint32_t seed);   // 16-bit little-endian waveforms with noise, like a sound bank
Bytes compressed (size_t bytes, uint32_t seed); // zlib output: already-compressed data
// Text, samples, runs and compressed data in chunks of varying size.
Bytes mixed (size_t bytes, uint32_t seed);
} // namespace corpus
