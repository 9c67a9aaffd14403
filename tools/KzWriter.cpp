/*
 * Builds ".kz" package bytes in memory, records where each part lies, can damage them on purpose,
 * and writes them to disk. build lays out the header, the directory, the names and the titles,
 * then each image's data, either raw or wrapped by compressedBlock, and fills in each directory
 * entry once its data position is known. The position vectors in Built are what damage relies on,
 * so damage takes a Built from build that has no error. writePackage then writes the filler and
 * the bytes through a temporary file.
 */
#include "tools/KzWriter.h"

#include "archive/ImageCompressor.h"

#include <algorithm>

namespace kavra::kz
{
namespace
{
constexpr uint16_t extendedVersion = 0x0200;
constexpr uint16_t strideVersion = 0x0210;

// Rounds up to an even count, for example 5 to 6 and 6 to 6, because the directory stores word
// (two-byte) offsets that must halve exactly.
size_t evenUp (size_t n)
{
    return (n + 1) & ~(size_t)1;
}

void append (std::vector<uint8_t>& bytes, const uint8_t* data, size_t size)
{
    bytes.insert (bytes.end(), data, data + size);
}

// Appends a NUL-terminated string at an even position; returns where it starts.
size_t appendString (std::vector<uint8_t>& bytes, const std::string& text)
{
    // Pads first, so that the returned start, stored later as start / 2, is exact.
    bytes.resize (evenUp (bytes.size()), 0);
    const size_t at = bytes.size();
    append (bytes, reinterpret_cast<const uint8_t*> (text.data()), text.size());
    bytes.push_back (0);
    return at;
}
} // namespace

// Writes little-endian, low byte first; at + 1 must already lie inside bytes.
void Built::put16 (size_t at, uint16_t value)
{
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

void Built::put32 (size_t at, uint32_t value)
{
    put16 (at, (uint16_t)value);
    put16 (at + 2, (uint16_t)(value >> 16));
}

uint32_t Built::get32 (size_t at) const
{
    return (uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) | ((uint32_t)bytes[at + 2] << 16) |
           ((uint32_t)bytes[at + 3] << 24);
}

// Block layout is the tag, then the content size at byte 4 and the whole block size including the
// 12-byte header at byte 8, both little-endian; 100 bytes deflated to 40 give a total of 52.
std::vector<uint8_t> compressedBlock (const std::vector<uint8_t>& content, int level)
{
    std::vector<uint8_t> deflated;
    if (!compressImage (content.data(), (uint32_t)content.size(), level, deflated))
        return {};

    std::vector<uint8_t> block{'z', 'F', 'E', 'D', 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t total = (uint32_t)(12 + deflated.size());
    for (int i = 0; i < 4; ++i)
    {
        block[4 + (size_t)i] = (uint8_t)(content.size() >> (8 * i));
        block[8 + (size_t)i] = (uint8_t)(total >> (8 * i));
    }
    append (block, deflated.data(), deflated.size());
    return block;
}

Built build (const Package& package)
{
    // Below 0x0200 entries are 14 bytes and the first sits at byte 8; up to 0x0100 they are 16
    // bytes apart, above it 32.
    const bool extended = package.version >= extendedVersion;
    const bool ownLayout = package.version >= strideVersion;
    const size_t entryBytes = extended ? 26 : 14;
    size_t first = 8;
    size_t stride = package.version <= 0x0100 ? 16 : 32;
    if (ownLayout)
    {
        // Both fields count words, so the bytes are doubled; 0 falls back to byte 12, just past
        // the longer header, and a 32-byte stride.
        first = package.directoryOffset != 0 ? 2 * (size_t)package.directoryOffset : 12;
        stride = package.entryStride != 0 ? 2 * (size_t)package.entryStride : 32;
    }

    const size_t count = package.images.size();
    Built built;
    auto& bytes = built.bytes;
    // For example, three entries from byte 8, 32 apart and 26 long, end at 8 + 64 + 26 = 98; with
    // no entries the directory ends where it starts.
    const size_t directoryEnd = count == 0 ? first : first + (count - 1) * stride + entryBytes;
    bytes.assign (std::max<size_t> (std::max (directoryEnd, first), ownLayout ? 12 : 8), 0);
    built.put32 (0, 0x5A2A764B);
    built.put16 (4, package.version);
    // The entry count is cut to 16 bits.
    built.put16 (6, (uint16_t)count);
    if (ownLayout)
    {
        built.put16 (8, (uint16_t)(first / 2));
        built.put16 (10, (uint16_t)(stride / 2));
    }

    for (size_t i = 0; i < count; ++i)
    {
        built.entryAt.push_back (first + i * stride);
        built.nameAt.push_back (appendString (bytes, package.images[i].name));
    }
    for (auto& image : package.images)
        built.titleAt.push_back (image.title && extended ? appendString (bytes, *image.title) : 0);
    bytes.resize (evenUp (bytes.size()), 0);
    // Everything before this point, padded to even, is the header region, and the first image's
    // data starts here.
    built.headerRegion = bytes.size();

    for (size_t i = 0; i < count; ++i)
    {
        const auto& image = package.images[i];
        const auto data = image.compressed ? compressedBlock (image.content, image.level) : image.content;
        // Returns a fresh Built so that only the error is set, dropping what has been laid out so
        // far.
        if (image.compressed && data.empty())
        {
            Built failed;
            failed.error = "image \"" + juce::String (image.name) + "\" cannot be compressed at level " +
                           juce::String (image.level);
            return failed;
        }
        built.dataAt.push_back (bytes.size());
        append (bytes, data.data(), data.size());
        bytes.resize (evenUp (bytes.size()), 0);

        // Entries are written in order, so with an overlapping stride the later ones win.
        const size_t at = built.entryAt[i];
        built.put32 (at, (uint32_t)(built.dataAt[i] / 2));
        // 0 here marks stored data; for compressed data this is the whole block's size, header
        // included.
        built.put32 (at + 4, image.compressed ? (uint32_t)data.size() : 0);
        built.put32 (at + 8, (uint32_t)image.content.size());
        built.put16 (at + 12, (uint16_t)(built.nameAt[i] / 2));
        if (extended)
        {
            built.put16 (at + 14, image.rangeKind);
            built.put32 (at + 16, image.timestamp);
            built.put32 (at + 20, image.loadAddress);
            built.put16 (at + 24, (uint16_t)(built.titleAt[i] / 2));
        }
    }
    return built;
}

// The cases that use entryAt[0] or dataAt[0] need at least one image. Several damages may be
// applied one after another to the same Built.
void damage (Built& built, Damage what)
{
    switch (what)
    {
    case Damage::badMagic:
        built.bytes[3] = 'Y';
        break;
    case Damage::versionTooNew:
        built.put16 (4, 0x0211);
        break;
    case Damage::noEntries:
        built.put16 (6, 0);
        break;
    case Damage::tooManyEntries:
        built.put16 (6, 64);
        break;
    case Damage::firstDataOffsetZero:
        built.put32 (built.entryAt[0], 0);
        break;
    case Damage::firstBlockPastEnd:
        // Makes the data start plus this size one past the end: with data at 100 in 300 bytes it
        // writes 201, and 100 + 201 = 301. This is written even for a stored image.
        built.put32 (built.entryAt[0] + 4, (uint32_t)(built.bytes.size() - built.dataAt[0] + 1));
        break;
    case Damage::lastStringWithoutNul:
    {
        // Everything from the last string's NUL up to the image data becomes text.
        size_t end = built.headerRegion;
        while (end > 0 && built.bytes[end - 1] == 0)
            --end;
        std::fill (built.bytes.begin() + (std::ptrdiff_t)end, built.bytes.begin() + (std::ptrdiff_t)built.headerRegion,
                   (uint8_t)'x');
        break;
    }
    case Damage::nameOutsideRegion:
        // headerRegion / 2 is the word offset of the first data byte, just past the region.
        built.put16 (built.entryAt[0] + 12, (uint16_t)(built.headerRegion / 2));
        break;
    case Damage::directoryOutsideRegion:
        built.put16 (6, 63);
        break;
    case Damage::truncatedHeader:
        // The header region is at least 8 bytes, so one byte fewer never wraps.
        built.bytes.resize (built.headerRegion - 1);
        break;
    }
}

const std::vector<std::pair<const char*, Damage>>& damageNames()
{
    // Static, so the returned reference and the name pointers stay valid for the whole run.
    static const std::vector<std::pair<const char*, Damage>> names {
        {"bad-magic", Damage::badMagic},
        {"version-too-new", Damage::versionTooNew},
        {"no-entries", Damage::noEntries},
        {"too-many-entries", Damage::tooManyEntries},
        {"first-data-offset-zero", Damage::firstDataOffsetZero},
        {"first-block-past-end", Damage::firstBlockPastEnd},
        {"last-string-without-nul", Damage::lastStringWithoutNul},
        {"name-outside-region", Damage::nameOutsideRegion},
        {"directory-outside-region", Damage::directoryOutsideRegion},
        {"truncated-header", Damage::truncatedHeader},
    };
    return names;
}

bool damageFromName (const juce::String& name, Damage& what)
{
    // Exact, case-sensitive match, tried in table order.
    for (auto& [text, value] : damageNames())
    {
        if (name == text)
        {
            what = value;
            return true;
        }
    }
    return false;
}

bool writePackage (const juce::File& file, const Built& built, uint32_t prefix)
{
    if (built.error.isNotEmpty())
        return false;

    // Filler bytes are 0xEE; a prefix of 0 writes nothing before the archive.
    const std::vector<uint8_t> filler (prefix, 0xEE);
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;
        // Empty parts are skipped, so an empty package with no prefix still produces an empty
        // file.
        for (auto* part : {&filler, &built.bytes})
            if (!part->empty() && !out.write (part->data(), part->size()))
                return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The stream's flush drops a short write (a full disk) without an error.
    if (temporary.getFile().getSize() != (juce::int64) (filler.size() + built.bytes.size()))
        return false;
    // Runs after the stream's scope has closed the file, so the size check and the replacement see
    // the complete content.
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace kavra::kz
