/*
 * Builds test image contents. Each builder fills a vector with seeded pseudo-random bytes and
 * writes the marks its kind needs at fixed little-endian word and byte positions. Every builder
 * except firmware then calls notFirmware, so the image cannot match the firmware rule by chance: a
 * word count in W(1), and in W(2) for large images, plus a zero word sum. putWord and putLong are
 * the shared little-endian writers, also exported for damaging contents.
 */
#include "tools/ImageContents.h"

#include <algorithm>

namespace kavra::kz
{
namespace
{
// Runs a xorshift over a 32-bit state derived from the seed by a multiply-add, taking each byte
// from the state's top eight bits. The same seed always gives the same bytes, and a longer run
// begins with the shorter one.
std::vector<uint8_t> filler (uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes (size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (auto& b : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)(state >> 24);
    }
    return bytes;
}

// Word i is bytes 2i and 2i+1, low byte first; the caller must keep 2i+1 inside the vector.
uint16_t wordAt (const std::vector<uint8_t>& bytes, size_t wordIndex)
{
    return (uint16_t)(bytes[2 * wordIndex] | (bytes[2 * wordIndex + 1] << 8));
}

// Writes exactly room bytes: the text is cut to room and any missing characters become 0.
void putText (std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t room)
{
    for (size_t i = 0; i < room; ++i)
        bytes[at + i] = i < text.size() ? (uint8_t)text[i] : 0;
}

// Keeps an image off the firmware rule by changing a word the builder does not use.
void notFirmware (std::vector<uint8_t>& bytes, size_t freeWord)
{
    // An odd trailing byte belongs to no word and is left out of both the count and the sum.
    const size_t words = bytes.size() / 2;
    if (words < 3 || wordAt (bytes, 1) != (words & 0xFFFF))
        return;
    // W(2) is only compared for images of 0x20000 bytes or more, so a smaller image matches on
    // W(1) and the sum alone.
    if (bytes.size() >= 0x20000 && wordAt (bytes, 2) != (words >> 16))
        return;
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i)
        sum += wordAt (bytes, i);
    // Flipping bit 0 of one byte moves the word sum by exactly one, so a sum of 0 modulo 0x10000
    // becomes nonzero.
    if ((sum & 0xFFFF) == 0)
        bytes[2 * freeWord] ^= 1;
}
} // namespace

void putWord (std::vector<uint8_t>& bytes, size_t wordIndex, uint16_t value)
{
    bytes[2 * wordIndex] = (uint8_t)value;
    bytes[2 * wordIndex + 1] = (uint8_t)(value >> 8);
}

void putLong (std::vector<uint8_t>& bytes, size_t byteIndex, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[byteIndex + (size_t)i] = (uint8_t)(value >> (8 * i));
}

std::vector<uint8_t> binary (uint32_t size, uint32_t seed)
{
    auto bytes = filler (size, seed);
    // W(0) = 0xFFFF matches no magic and puts the older layouts' table out of reach.
    if (size >= 2)
        putWord (bytes, 0, 0xFFFF);
    // Here the free word is W(1), so flipping it also breaks the word-count match.
    notFirmware (bytes, 1);
    return bytes;
}

std::vector<uint8_t> firmware (const FirmwareSetup& setup, uint32_t seed)
{
    auto bytes = filler (setup.size, seed);
    const uint32_t words = setup.size / 2;
    putWord (bytes, 0, setup.signature);
    putWord (bytes, 1, (uint16_t)words);
    // XOR with 5 always makes W(2) differ from the high half when legacy is set.
    putWord (bytes, 2, (uint16_t)(setup.legacy ? ((words >> 16) ^ 5) : (words >> 16)));
    if (bytes.size() > 10)
        bytes[10] = (uint8_t)(setup.encrypted ? (bytes[10] | 4) : (bytes[10] & ~4));

    if (setup.size >= 2048)
    {
        // Word 1023 names where the version words are; without a version both are 0.
        constexpr uint16_t versionIndex = 1020;
        // Pads the version with NULs and keeps four bytes: "1.02" fills both words, "" leaves both
        // 0, and "1.020" is cut to "1.02".
        const std::string v = (setup.version + std::string (4, '\0')).substr (0, 4);
        // W(1023) is the last word of a 2048-byte image, which is why the size check comes first.
        putWord (bytes, 1023, versionIndex);
        putWord (bytes, versionIndex, (uint16_t)((uint8_t)v[0] | ((uint8_t)v[1] << 8)));
        putWord (bytes, versionIndex + 1, (uint16_t)((uint8_t)v[2] | ((uint8_t)v[3] << 8)));
    }

    // W(3) is zeroed before summing and written after every other edit, so the balance covers all
    // of them. For example, words summing to 0x11234 give W(3) = 0xEDCC, and the total becomes
    // 0x20000, which is 0 in its low half; a low half already 0 gives 0x10000, stored as 0.
    putWord (bytes, 3, 0);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i)
        sum += wordAt (bytes, i);
    putWord (bytes, 3, (uint16_t)(0x10000 - (sum & 0xFFFF)));
    return bytes;
}

std::vector<uint8_t> soundBank (const SoundBankSetup& setup, uint32_t seed)
{
    auto bytes = filler (std::max<uint32_t> (setup.size, 150), seed);
    bytes.resize (setup.size);
    putText (bytes, 0, "Bank", 4);
    putLong (bytes, 4, setup.address);
    putText (bytes, 136, setup.version, 6);
    bytes[142] = setup.minor;
    bytes[143] = setup.major;
    putWord (bytes, 72, setup.flags);
    putText (bytes, 146, setup.format, 4);
    // Word 4 (bytes 8 and 9) lies just past the address long at bytes 4 to 7, and no other field
    // here touches it.
    notFirmware (bytes, 4);
    return bytes;
}

std::vector<uint8_t> demoBank (uint32_t size, char variant, uint32_t address, uint32_t seed)
{
    auto bytes = filler (size, seed);
    putText (bytes, 0, std::string ("DmV") + variant, 4);
    putLong (bytes, 40, variant == '4' ? address : 0);
    notFirmware (bytes, 3);
    return bytes;
}

std::vector<uint8_t> legacySoundBank (uint32_t size, int slot, uint16_t addressHigh, uint32_t seed)
{
    auto bytes = filler (size, seed);
    putWord (bytes, 0, 0);
    // The filler may already hold 0x0083 in a slot word; changing those to 0x0084 leaves the
    // chosen slot as the only one among words 3, 6, up to 189.
    for (size_t k = 3; k <= 189 && 2 * k + 1 < bytes.size(); k += 3)
        if (wordAt (bytes, k) == 0x0083)
            putWord (bytes, k, 0x0084);
    // Slot 0 is word 3, slot 1 is word 6, and so on; the address-high word follows right after.
    const size_t k = 3 + 3 * (size_t)slot;
    putWord (bytes, k, 0x0083);
    putWord (bytes, k + 1, addressHigh);
    notFirmware (bytes, 1);
    return bytes;
}

std::vector<uint8_t> styleBank (uint32_t size, uint32_t styDWord, uint32_t seed)
{
    auto bytes = filler (size, seed);
    putText (bytes, 0, "StyC", 4);
    putLong (bytes, 6, styDWord);
    // "StyD" starts at byte 2 * styDWord, so it is word aligned; the caller must keep its four
    // bytes inside the image.
    putText (bytes, 2 * (size_t)styDWord, "StyD", 4);
    notFirmware (bytes, 2);
    return bytes;
}

std::vector<uint8_t> rhythmBank (uint32_t size, uint16_t index, uint16_t half, uint32_t seed)
{
    auto bytes = filler (size, seed);
    putText (bytes, 0, "RtV1", 4);
    putWord (bytes, 2, index);
    putWord (bytes, 4, (uint16_t)(size / 2));
    putWord (bytes, index, half);
    // With index 8 and half 4, the mark lands on word 17, which is bytes 34 and 35.
    putWord (bytes, (size_t)index + 2 * (size_t)half + 1, 0x4E24);
    notFirmware (bytes, 3);
    return bytes;
}

std::vector<uint8_t> legacyBank (LegacyBank kind, uint32_t size, uint32_t address, uint16_t tableWords, uint32_t span,
                                 uint32_t seed)
{
    auto bytes = filler (size, seed);
    // a is always odd; with tableWords 10 it is 21, so W(a) is bytes 42 and 43.
    const uint32_t a = 2 * (uint32_t)tableWords + 1;
    putWord (bytes, 0, tableWords);
    putLong (bytes, 2, address + a);
    putLong (bytes, 6, address + span);
    switch (kind)
    {
    case LegacyBank::demoWithTitles:
        putWord (bytes, a, 0x4E24);
        // The titles long sits at word a + 1 and points 4 * tableWords + 2 bytes past address.
        putLong (bytes, 2 * (size_t)a + 2, address + 4 * (uint32_t)tableWords + 2);
        break;
    case LegacyBank::demo:
        putWord (bytes, a, 0xF9FA);
        break;
    case LegacyBank::style:
        putWord (bytes, a, 0x5354);
        putWord (bytes, a + 4, 0);
        break;
    }
    // Word a + 3 is free in all three layouts: titles write words a to a + 2, and style writes a
    // and a + 4.
    notFirmware (bytes, a + 3);
    return bytes;
}

} // namespace kavra::kz
