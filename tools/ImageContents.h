#pragma once

// Image contents that the package's classification recognises, one builder per kind.
// Filler bytes are pseudo-random from the seed.

#include <cstdint>
#include <string>
#include <vector>

namespace kavra::kz
{

// Pseudo-random bytes: plain data ("Binary file").
std::vector<uint8_t> binary (uint32_t size, uint32_t seed = 1);

struct FirmwareSetup
{
    FirmwareSetup (uint32_t imageSize = 4096, uint16_t firstWord = 0x4B56, bool isEncrypted = false,
                  bool isLegacy = false, std::string versionText = {})
        : size (imageSize), signature (firstWord), encrypted (isEncrypted), legacy (isLegacy),
          version (std::move (versionText))
    {
    }

    uint32_t size;       // at least 8
    uint16_t signature;  // W(0); any other value than 0x4B56 makes a second firmware
    bool encrypted;      // bit 2 of byte 10
    bool legacy;         // W(2) not the word count's high half (below 0x20000 bytes)
    std::string version; // four characters at the index word 1023 names
                         // (images of 2048 bytes or more); empty: words of 0 there
};

// Word count in W(1) and W(2), and a word sum of 0 (W(3) balances it).
std::vector<uint8_t> firmware (const FirmwareSetup& setup, uint32_t seed = 1);

struct SoundBankSetup
{
    uint32_t size = 1024;          // at least 464
    uint32_t address = 0x00100000; // L(4)
    std::string version = "1.20";  // bytes 136..141, up to 6 characters
    std::string format = "6020";   // bytes 146..149, up to 4 characters
    uint8_t major = 2;             // byte 143
    uint8_t minor = 5;             // byte 142
    uint16_t flags = 0;            // W(72)
};

// Starts with the ASCII bytes "Bank".
std::vector<uint8_t> soundBank (const SoundBankSetup& setup, uint32_t seed = 1);

// "DmV" demo bank; with variant '4' the address sits at L(40), otherwise it is not stored.
std::vector<uint8_t> demoBank (uint32_t size, char variant = '4', uint32_t address = 0x00200000, uint32_t seed = 1);

// W(0) = 0 and 0x0083 at word 3 + 3 * slot; the address is 0x0083 | addressHigh << 16.
std::vector<uint8_t> legacySoundBank (uint32_t size, int slot = 0, uint16_t addressHigh = 0x0030, uint32_t seed = 1);

// "StyC" at the start and "StyD" at word styDWord (below the header's 4096 words).
std::vector<uint8_t> styleBank (uint32_t size, uint32_t styDWord = 100, uint32_t seed = 1);

// "RtV1" with the word count in W(4), W(2) = index, W(index) = half and 0x4E24 at
// word index + 2 * half + 1.
std::vector<uint8_t> rhythmBank (uint32_t size, uint16_t index = 8, uint16_t half = 4, uint32_t seed = 1);

enum class LegacyBank
{
    demoWithTitles,
    demo,
    style
};

// The older layouts: W(0) = tableWords, a = 2 * tableWords + 1, L(2) = address + a,
// L(6) = address + span, with W(a) choosing the kind.
std::vector<uint8_t> legacyBank (LegacyBank kind, uint32_t size, uint32_t address = 0x00400000,
                                 uint16_t tableWords = 10, uint32_t span = 16, uint32_t seed = 1);

// Little-endian helpers for building and damaging contents.
void putWord (std::vector<uint8_t>& bytes, size_t wordIndex, uint16_t value);
void putLong (std::vector<uint8_t>& bytes, size_t byteIndex, uint32_t value);

} // namespace kavra::kz
