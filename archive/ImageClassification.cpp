/*
 * Classifies an archive entry's image by reading its header and matching it against a fixed list
 * of layouts, then stores a label, image type, range kind and load address on the entry.
 * updateImageType takes up to 8 KB of header, inflating the whole entry first when it is
 * compressed or reading the package file when it is stored. A header whose size words agree with
 * the entry is checked by a 16-bit word sum over the whole image, and a zero sum marks firmware;
 * otherwise the bank tests run in order and the first match wins.
 */
#include "archive/QelZip.h"

#include "archive/MappedRange.h"
#include "archive/MemUnZip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t headerCapacity = 8192;
constexpr uint32_t sumBlockBytes = 2048;
constexpr uint32_t sumBlockWords = sumBlockBytes / 2;
constexpr uint32_t noVersion = 0xFFFF;

// Deflate yields at most 258 bytes for two bits (a longest match with one-bit codes),
// so a block that claims more than this many bytes per input byte cannot inflate to it.
constexpr uint64_t maxInflateRatio = 1032;

// Bytes beyond the data read as 0xFF, as erased memory does: the rules then never see
// a zero that is not there, and a version index read from nothing means no version.
class Bytes
{
public:
    Bytes (const uint8_t* bytes, uint64_t length) : data (bytes), available (length) {}

    uint8_t b (uint64_t i) const { return i < available ? data[i] : 0xFF; }
    // w takes a word index (bytes 2i and 2i+1) while l takes a byte index, so l (4) covers bytes 4
    // to 7; both are little-endian.
    uint16_t w (uint64_t i) const { return (uint16_t)(b (2 * i) | (b (2 * i + 1) << 8)); }
    uint32_t l (uint64_t i) const { return (uint32_t)w2 (i) | ((uint32_t)w2 (i + 2) << 16); }

    // Up to maxChars 8-bit characters from byte i, ending at the first zero byte.
    juce::String text (uint64_t i, int maxChars) const
    {
        juce::String result;
        for (int n = 0; n < maxChars && b (i + (uint64_t)n) != 0; ++n)
            result += (juce::juce_wchar)b (i + (uint64_t)n);
        return result;
    }

private:
    uint16_t w2 (uint64_t byteIndex) const { return (uint16_t)(b (byteIndex) | (b (byteIndex + 1) << 8)); }

    const uint8_t* data;
    uint64_t available;
};

struct Versions
{
    uint16_t first = 0;
    uint16_t second = 0;
};

struct Classification
{
    // Type 2 means nothing matched yet; updateImageType runs the bank tests only while it holds.
    uint32_t imageType = 2;
    uint16_t rangeKind = 0;
    uint32_t loadAddress = 0;
    juce::String label;
};

// The word sum of an inflated image, and its version words at the index word 1023 gives.
uint16_t sumInflated (const Bytes& image, uint32_t size, uint32_t words, Versions& versions)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i)
        sum += image.w (i);

    // The version index is word 1023, so it exists only in images of at least 2048 bytes; an index
    // at or past the word count leaves versions at zero.
    if (size >= sumBlockBytes)
        if (const uint16_t index = image.w (sumBlockWords - 1); index < words)
            versions = {image.w (index), image.w ((uint64_t)index + 1)};
    return (uint16_t)sum;
}

// The word sum of a stored image, read again in 2048-byte blocks; the version index is
// word 1023 of the first block, and a version word counts only inside the blocks read.
uint16_t sumStored (juce::FileInputStream& stream, uint64_t start, uint32_t words, Versions& versions)
{
    // Rounds up: 5000 words need five blocks, the last holding 904 of them.
    const uint32_t blocks = (words + sumBlockWords - 1) / sumBlockWords;
    uint32_t index = noVersion;
    uint32_t sum = 0;
    std::array<uint8_t, sumBlockBytes> block;

    stream.setPosition ((juce::int64)start);
    for (uint32_t n = 0; n < blocks; ++n)
    {
        // Bytes a short read leaves unset stay 0xFF, the same padding Bytes gives the inflated
        // path.
        block.fill (0xFF);
        const int got = stream.read (block.data(), (int)block.size());
        const Bytes bytes (block.data(), block.size());
        if (n == 0)
            index = bytes.w (sumBlockWords - 1);

        for (uint32_t j = 0; j < sumBlockWords; ++j)
        {
            const uint32_t word = n * sumBlockWords + j;
            if (word < words)
                sum += bytes.w (j);
            if (index != noVersion && word == index)
                versions.first = bytes.w (j);
            if (index != noVersion && word == index + 1)
                versions.second = bytes.w (j);
        }

        if (got < (int)block.size())
        {
            // Nothing more to read: every later word is 0xFFFF, so add them at once
            // rather than read an image that a damaged entry claims to be gigabytes long.
            const uint32_t rest = words - std::min (words, (n + 1) * sumBlockWords);
            sum += rest * 0xFFFFu;
            const uint32_t end = blocks * sumBlockWords;
            if (index != noVersion && index >= (n + 1) * sumBlockWords && index < end)
                versions.first = 0xFFFF;
            if (index != noVersion && index + 1 >= (n + 1) * sumBlockWords && index + 1 < end)
                versions.second = 0xFFFF;
            break;
        }
    }
    return (uint16_t)sum;
}

juce::String versionText (Versions v)
{
    // Four 8-bit characters; a zero byte ends the text as it ends a C string.
    const uint8_t chars[] = {(uint8_t)(v.first & 0xFF), (uint8_t)(v.first >> 8), (uint8_t)(v.second & 0xFF),
                             (uint8_t)(v.second >> 8)};
    juce::String text (" V");
    for (auto c : chars)
    {
        if (c == 0)
            break;
        text += (juce::juce_wchar)c;
    }
    return text;
}

Classification firmware (const Bytes& h, uint32_t words, Versions versions)
{
    const bool encrypted = (h.b (10) & 4) != 0;
    Classification c;
    // Below 0x20000 bytes the high word should be zero; larger images already had to match it
    // before this is called.
    if (h.w (2) != (words >> 16))
        c = {3, 1, 0, "Legacy Firmware"};
    else if (h.w (0) == 0x4B56)
        c = encrypted ? Classification{5, 1, 0, juce::String ("Firmware") + " (encrypted)"}
                      : Classification{4, 1, 0, "Firmware"};
    else
        c = encrypted ? Classification{7, h.w (0), 0, "Firmware (2nd, encrypted)"}
                      : Classification{6, h.w (0), 0, "Firmware (2nd)"};

    // Both words must be nonzero; versionText shows up to four characters, low byte of the first
    // word first.
    if (versions.first != 0 && versions.second != 0)
        c.label += versionText (versions);
    return c;
}

bool soundBank (const Bytes& h, uint32_t size, Classification& c)
{
    // Needs 464 bytes and two magic words; the load address is the long at bytes 4 to 7.
    if (size < 464 || h.w (0) != 0x6142 || h.w (1) != 0x6B6E)
        return false;

    c = {9, 16, h.l (4), "Soundbank"};
    // Byte 136 starts a version text of up to six characters, bytes 146 to 149 a format name, and
    // bytes 143 and 142 give the format numbers.
    if (h.b (136) != 0)
        c.label += " V" + h.text (136, 6);
    const auto format = h.text (146, 4);
    c.label += " (Format " + format + juce::String::formatted (" %u.%u)", (unsigned)h.b (143), (unsigned)h.b (142));

    // Bits 0 and 5 add tags, bits 1 and 2 pick an encryption tag, bits 3 and 4 pick a NAND page
    // size that also sets type and range kind.
    const uint16_t flags = h.w (72);
    if (flags & 1)
        c.label += " reloc";
    if (flags & 0x20)
        c.label += " names";
    if ((flags & 6) == 4)
        c.label += " encParam";
    if ((flags & 6) == 6)
        c.label += " encAES";
    if ((flags & 0x18) == 8)
    {
        c.label += " NAND2k";
        c.imageType = 10;
        c.rangeKind = 17;
    }
    if ((flags & 0x18) == 0x18)
    {
        c.label += " NAND4k";
        c.imageType = 11;
        c.rangeKind = 18;
    }

    // Any format name other than 6020 sets type 8, overriding the NAND types.
    const bool format6020 = h.b (146) == '6' && h.b (147) == '0' && h.b (148) == '2' && h.b (149) == '0';
    if (!format6020)
        c.imageType = 8;
    return true;
}

bool demoBank (const Bytes& h, uint32_t size, Classification& c)
{
    if (size < 48 || h.w (0) != 0x6D44 || h.b (2) != 'V')
        return false;
    c = {16, 6, h.b (3) == '4' ? h.l (40) : 0, "Demobank"};
    return true;
}

bool legacySoundBank (const Bytes& h, Classification& c)
{
    if (h.w (0) != 0)
        return false;
    // Looks for the marker 0x0083 at every third word from 3 to 189; the load address is the long
    // starting at that word.
    for (uint32_t k = 3; k <= 189; k += 3)
    {
        if (h.w (k) == 0x0083)
        {
            c = {8, 16, h.l (2 * (uint64_t)k), "Legacy Soundbank"};
            return true;
        }
    }
    return false;
}

bool styleBank (const Bytes& h, uint32_t count, Classification& c)
{
    if (h.w (0) != 0x7453 || h.w (1) != 0x4379)
        return false;
    // The long at bytes 6 to 9 is a word index that must lie inside the header and point at a
    // second magic pair.
    const uint32_t n = h.l (6);
    if (n >= count || h.w (n) != 0x7453 || h.w ((uint64_t)n + 1) != 0x4479)
        return false;
    c = {14, 4, 0, "Stylebank"};
    return true;
}

bool rhythmBank (const Bytes& h, uint32_t headerLength, uint32_t words, uint32_t count, Classification& c)
{
    // Word 2 indexes a word holding half a span; the word just past index plus span must be
    // 0x4E24, e.g. i = 20 and word 20 = 5 check word 31.
    if (headerLength < 34 || h.w (0) != 0x7452 || h.w (1) != 0x3156 || h.w (4) != (words & 0xFFFF))
        return false;
    const uint32_t i = h.w (2);
    if (i >= count)
        return false;
    const uint32_t span = 2 * (uint32_t)h.w (i);
    if (span >= count || h.w ((uint64_t)i + span + 1) != 0x4E24)
        return false;
    c = {17, 8, 0, "Rhythmbank"};
    return true;
}

bool legacyBank (const Bytes& h, uint32_t words, Classification& c)
{
    // a = 2 * word 0 + 1 indexes the marker word; capping it at 4091 keeps word a + 4 inside the
    // 4096-word header.
    const uint32_t a = 2 * (uint32_t)h.w (0) + 1;
    if (a > 4091)
        return false;
    const uint32_t w = h.l (2) - a;
    const uint32_t height = h.l (6);
    // height must exceed w, by less than 0x20000 and less than the image's word count.
    if (!(w < height && (uint64_t)height < (uint64_t)w + 0x20000) || height - w >= words)
        return false;

    // The marker at word a picks the kind; a titled demobank's address is the long at word a + 1
    // less 4 * word 0 + 2.
    if (h.w (a) == 0x4E24)
        c = {15, 6, h.l (2 * (uint64_t)a + 2) - (4 * (uint32_t)h.w (0) + 2), "Legacy Demobank with Titles"};
    else if (h.w (a) == 0xF9FA)
        c = {12, 6, w, "Legacy Demobank"};
    else if (h.w ((uint64_t)a + 4) == 0)
        c = {13, 4, w, "Legacy Stylbank"};
    else
        return false;
    return true;
}
} // namespace

void QelZip::ArchivedFile::updateImageType()
{
    // Cleared first, so every early return leaves no address, signature or range kind behind.
    loadAddress = 0;
    signatureWord = 0;
    rangeKind = 0;
    imageType = 0;

    juce::FileInputStream stream (packageFile);
    if (size < 9 || !packageFile.existsAsFile() || stream.failedToOpen())
    {
        typeLabel = "unknown file";
        // Type 1 when the entry claims bytes that cannot be read, 0 when it is empty.
        imageType = size != 0 ? 1 : 0;
        return;
    }

    imageType = 2;
    const uint32_t headerLength = std::min (size, headerCapacity);
    const uint64_t start = (uint64_t)archiveBase + dataOffset;
    std::array<uint8_t, headerCapacity> header;
    uint64_t headerRead = 0;
    std::unique_ptr<uint8_t[]> inflated;

    if (compressedSize != 0)
    {
        const MappedRange block (packageFile, start, compressedSize);
        if (block.data() == nullptr)
        {
            typeLabel = "Decompression failed";
            imageType = 0;
            return;
        }

        // A block that does not fit its entry is never inflated; it fails as an
        // inflater's input error would.
        int32_t result = -1;
        // The mapping is shorter than compressedSize when the file ends early.
        const uint64_t blockBytes = std::min<uint64_t> (block.size(), compressedSize);
        // compressedBlockFits ensures at least 12 bytes before the ratio test subtracts them; a
        // 100-byte block allows at most 88 * 1032 = 90816 bytes.
        if (compressedBlockFits (block.data(), (uint32_t)blockBytes, size) &&
            (uint64_t)size <= (blockBytes - 12) * maxInflateRatio)
        {
            inflated.reset (new (std::nothrow) uint8_t[size]);
            if (inflated == nullptr)
            {
                typeLabel = "Decompression failed";
                imageType = 0;
                return;
            }
            // compressedBlockFits matched the block's declared size to size, the length of
            // inflated.
            result = MemUnZip (block.data(), inflated.get());
        }

        if (result <= 0)
        {
            typeLabel = "Decompression failed: " + juce::String (result);
            imageType = 0;
            return;
        }
        std::memcpy (header.data(), inflated.get(), headerLength);
        headerRead = headerLength;
    }
    else
    {
        stream.setPosition ((juce::int64)start);
        // A stored entry may hold fewer bytes than its header length; only bytes read count and
        // the rest read as 0xFF.
        headerRead = (uint64_t)std::max (0, stream.read (header.data(), (int)headerLength));
    }

    const Bytes h (header.data(), headerRead);
    const uint32_t words = size / 2;
    const uint32_t count = headerLength / 2;
    Classification c;

    // Word 1 holds the low 16 bits of the word count, and word 2 the high bits for images of
    // 0x20000 bytes or more.
    if (h.w (1) == (words & 0xFFFF) && (size < 0x20000 || h.w (2) == (words >> 16)))
    {
        Versions versions;
        const uint16_t sum = inflated != nullptr ? sumInflated (Bytes (inflated.get(), size), size, words, versions)
                                                 : sumStored (stream, start, words, versions);
        if (sum == 0)
        {
            c = firmware (h, words, versions);
            signatureWord = h.w (0);
        }
    }

    // Short-circuiting stops at the first test that matches; each test changes c only when it
    // returns true.
    if (c.imageType == 2 && !soundBank (h, size, c) && !demoBank (h, size, c) && !legacySoundBank (h, c) &&
        !styleBank (h, count, c) && !rhythmBank (h, headerLength, words, count, c) && !legacyBank (h, words, c))
    {
        c.label = "Binary file";
    }

    if (c.loadAddress != 0)
        c.label += juce::String::formatted (" (@%04X:0)", (unsigned)(c.loadAddress >> 16));

    typeLabel = c.label;
    imageType = c.imageType;
    rangeKind = c.rangeKind;
    loadAddress = c.loadAddress;
}
