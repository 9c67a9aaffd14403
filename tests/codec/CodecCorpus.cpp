/*
 * Generates deterministic test data from a seeded std::mt19937, so one size and seed give the same
 * bytes on each run of a given build. Each generator appends whole units (words, runs, sample
 * pairs or zlib output) until it reaches the requested size, then truncates to exactly that size,
 * cutting the last unit if it overshoots. mixed builds on the other generators, drawing each
 * chunk's size, seed and kind from its own stream, and compressed depends on zlib's compress2.
 */
#include "CodecCorpus.h"

#include <zlib.h>

#include <cmath>
#include <random>

namespace corpus
{
Bytes wordText (size_t bytes, uint32_t seed)
{
    static const char* const words[] = { "the",     "image",  "device", "range",   "block",  "firmware", "sound",
                                         "bank",    "style",  "rhythm", "demo",    "program", "verify",  "update",
                                         "package", "words",  "of",     "address", "0x10000", "and",     "to",
                                         "KAVRA",   "status", "ready",  "done",    "retry",   "a",       "is" };
    std::mt19937 random (seed);
    Bytes out;
    // The longest word plus its separator is 9 bytes, so 16 spare bytes absorb the final overshoot
    // without a reallocation.
    out.reserve (bytes + 16);
    while (out.size() < bytes)
    {
        // The word count comes from the array size, so words can be added without touching this
        // line.
        const char* word = words[random() % (sizeof (words) / sizeof (words[0]))];
        while (*word != 0)
            out.push_back ((uint8_t) *word++);
        // About one separator in nine is a newline, giving lines of varying length.
        out.push_back (random() % 9 == 0 ? '\n' : ' ');
    }
    // Cuts the last word if it ran past the requested size.
    out.resize (bytes);
    return out;
}

Bytes randomBytes (size_t bytes, uint32_t seed)
{
    std::mt19937 random (seed);
    Bytes out (bytes);
    for (auto& byte : out)
        byte = (uint8_t) random();
    return out;
}

Bytes runs (size_t bytes, uint32_t seed)
{
    std::mt19937 random (seed);
    Bytes out;
    // A run is at most 600 bytes, so this reserve covers the final overshoot.
    out.reserve (bytes + 600);
    while (out.size() < bytes)
        out.insert (out.end(), 1 + random() % 600, (uint8_t) random());
    out.resize (bytes);
    return out;
}

Bytes samples (size_t bytes, uint32_t seed)
{
    std::mt19937 random (seed);
    Bytes out;
    out.reserve (bytes + 2);
    double phase = 0;
    // step is 0.01 to 0.0595 radians per sample: 0.01 plus 0 to 99 two-thousandths.
    double step = 0.01 + (random() % 100) / 2000.0;
    while (out.size() < bytes)
    {
        // About once every 4096 samples the step changes, so the waveform is not one pure tone.
        if (random() % 4096 == 0)
            step = 0.01 + (random() % 100) / 2000.0;
        phase += step;
        // Amplitude 12000 plus noise from -32 to 31 stays within a signed 16-bit sample.
        const int value = (int) (12000 * std::sin (phase)) + (int) (random() % 64) - 32;
        // Low byte first; the masks take the two's-complement bytes of negative values.
        out.push_back ((uint8_t) (value & 0xFF));
        out.push_back ((uint8_t) ((value >> 8) & 0xFF));
    }
    out.resize (bytes);
    return out;
}

Bytes compressed (size_t bytes, uint32_t seed)
{
    const Bytes text = wordText (bytes * 4, seed);
    // compressBound gives room for zlib's worst case, and length then shrinks to the bytes
    // actually written.
    Bytes out (compressBound ((uLong) text.size()));
    uLongf length = (uLongf) out.size();
    compress2 (out.data(), &length, text.data(), (uLong) text.size(), 9);
    out.resize (length);
    while (out.size() < bytes) // text this compressible shrinks below a quarter
    {
        // The shortfall is padded with random bytes from a different seed; randomBytes returns
        // exactly the missing count, so this body runs at most once.
        const Bytes more = randomBytes (bytes - out.size(), seed + 1);
        out.insert (out.end(), more.begin(), more.end());
    }
    out.resize (bytes);
    return out;
}

Bytes mixed (size_t bytes, uint32_t seed)
{
    std::mt19937 random (seed);
    Bytes out;
    out.reserve (bytes);
    while (out.size() < bytes)
    {
        // Chunks are 4096 to 266239 bytes long (4096 plus up to 262143).
        const size_t chunk = 4096 + random() % (256 * 1024);
        // The chunk's seed is drawn before its kind, both from this generator's stream, so chunks
        // of one kind still differ.
        const uint32_t chunkSeed = random();
        Bytes part;
        switch (random() % 4)
        {
            case 0: part = wordText (chunk, chunkSeed); break;
            case 1: part = samples (chunk, chunkSeed); break;
            case 2: part = runs (chunk, chunkSeed); break;
            default: part = compressed (chunk, chunkSeed); break;
        }
        out.insert (out.end(), part.begin(), part.end());
    }
    // The last chunk is cut to the requested total.
    out.resize (bytes);
    return out;
}
} // namespace corpus
