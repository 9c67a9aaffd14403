/*
 * Reads a package's archive directory into QelZip's array of records and manages that array. load
 * first maps a small window to check the header and find the first data offset. It then maps only
 * the header region, which is twice that offset in bytes, and walks the directory inside it,
 * creating or reusing one record per name through getFileSlot. Directory offsets count 2-byte
 * units, so each is doubled before use. A failure after records were added empties the array again
 * but keeps its storage.
 */
#include "archive/QelZip.h"

#include "archive/MappedRange.h"

#include <optional>
#include <vector>

namespace
{
constexpr uint32_t archiveMagic = 0x5A2A764B; // "Kv*Z"
constexpr uint16_t newestVersion = 0x0210;
constexpr uint16_t maxEntries = 63;
constexpr uint64_t headerWindowBytes = 32;
constexpr uint64_t basicEntryBytes = 14;
constexpr uint64_t extendedEntryBytes = 26;

// Little-endian: bytes 0x34 0x12 give 0x1234; read32 joins two such halves, low half first.
uint16_t read16 (const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
uint32_t read32 (const uint8_t* p)
{
    return (uint32_t)read16 (p) | ((uint32_t)read16 (p + 2) << 16);
}

struct DirectoryLayout
{
    uint64_t firstEntry = 8; // bytes from the archive start
    uint64_t stride = 16;
    bool extended = false;
};

// Versions up to 0x0100 use a 16-byte stride and versions up to 0x01FF a 32-byte stride, both
// without extended fields. Later versions below the newest add the extended fields. The newest
// takes first entry and stride from header bytes 8 and 10 in 2-byte units, so a value of 8 at byte
// 10 gives a 16-byte stride.
DirectoryLayout layoutOf (uint16_t version, const uint8_t* header)
{
    if (version <= 0x0100)
        return {8, 16, false};
    if (version <= 0x01FF)
        return {8, 32, false};
    if (version < newestVersion)
        return {8, 32, true};
    return {2 * (uint64_t)read16 (header + 8), 2 * (uint64_t)read16 (header + 10), true};
}

// A NUL-terminated 8-bit string that lies wholly inside the region; each byte is
// one Latin-1 character. False when the string would leave the region.
bool readString (const MappedRange& region, uint64_t at, juce::String& text)
{
    // The terminating zero is pushed as well, so the buffer given to CharPointer_UTF32 is
    // terminated. A zero first byte yields an empty string and true; a start at or past the
    // region's end yields false.
    std::vector<juce::juce_wchar> chars;
    for (uint64_t i = at; i < region.size(); ++i)
    {
        const auto byte = region.data()[i];
        chars.push_back (byte);
        if (byte == 0)
        {
            text = juce::String (juce::CharPointer_UTF32 (chars.data()));
            return true;
        }
    }
    return false;
}

uint32_t modificationSeconds (const juce::File& file)
{
    return (uint32_t)(file.getLastModificationTime().toMilliseconds() / 1000);
}
} // namespace

QelZip::~QelZip()
{
    clear (true);
}

QelZip::ArchivedFile& QelZip::getFileSlot (const juce::String& name)
{
    // The search is linear, so a repeated name returns the earlier record and the later directory
    // entry overwrites its fields.
    for (uint32_t i = 0; i < numFiles; ++i)
        if (files[i].name == name)
            return files[i];

    if (numFiles == capacity)
    {
        // Capacity goes 0, 8, 16, 32 and so on. Growing moves every record into new storage, so
        // references returned earlier are no longer valid.
        const uint32_t grown = capacity == 0 ? 8 : capacity * 2;
        auto fresh = std::make_unique<ArchivedFile[]> (grown);
        for (uint32_t i = 0; i < numFiles; ++i)
            fresh[i] = std::move (files[i]);
        storage = std::move (fresh);
        files = storage.get();
        capacity = grown;
    }

    auto& slot = files[numFiles++];
    slot.name = name;
    return slot;
}

void QelZip::clear (bool releaseStorage)
{
    // Records are cleared from the last one down; without releaseStorage the array is kept for the
    // next load.
    while (numFiles > 0)
        files[--numFiles].clear();

    if (releaseStorage)
    {
        storage.reset();
        files = nullptr;
        capacity = 0;
    }
}

bool QelZip::load (const juce::File& packageFile, uint32_t baseOffset, uint32_t length)
{
    clear (false);

    DirectoryLayout layout;
    uint16_t entryCount = 0;
    uint32_t firstDataOffset = 0;
    {
        MappedRange window (packageFile, baseOffset, headerWindowBytes);
        const auto* header = window.data();
        if (header == nullptr || window.size() < 8)
            return false;

        const uint16_t version = read16 (header + 4);
        entryCount = read16 (header + 6);
        if (read32 (header) != archiveMagic || version > newestVersion || entryCount < 1 || entryCount > maxEntries)
            return false;
        // The newest layout reads its first-entry offset and stride from header bytes 8 to 11, so
        // the window must hold them.
        if (version == newestVersion && window.size() < 12)
            return false;

        layout = layoutOf (version, header);
        const uint64_t firstEntryEnd = layout.firstEntry + 8;
        std::optional<MappedRange> wider;
        const MappedRange* reach = &window;
        // In the newest layout the first entry can lie past the 32-byte window, so a mapping long
        // enough for its 8 bytes is opened instead.
        if (firstEntryEnd > headerWindowBytes)
            reach = &wider.emplace (packageFile, baseOffset, firstEntryEnd);
        if (reach->data() == nullptr || reach->size() < firstEntryEnd)
            return false;

        firstDataOffset = read32 (reach->data() + layout.firstEntry);
        const uint32_t firstCompressedSize = read32 (reach->data() + layout.firstEntry + 4);
        // With a first offset of 0x40 the header region is 128 bytes, and those bytes plus the
        // first compressed size must fit within length.
        if (firstDataOffset == 0 || 2 * (uint64_t)firstDataOffset + firstCompressedSize > length)
            return false;
    }

    // The header region holds the directory, the names and the titles; nothing of
    // them is read from outside it, and a package whose directory or strings leave
    // it is refused as damaged.
    const uint64_t regionBytes = 2 * (uint64_t)firstDataOffset;
    MappedRange region (packageFile, baseOffset, regionBytes);
    if (region.data() == nullptr || region.size() < regionBytes)
        return false;

    const uint64_t entryBytes = layout.extended ? extendedEntryBytes : basicEntryBytes;
    for (uint16_t i = 0; i < entryCount; ++i)
    {
        const uint64_t at = layout.firstEntry + i * layout.stride;
        juce::String name;
        // The bounds test runs first, so the name offset at entry byte 12 is read only from inside
        // the region.
        if (at + entryBytes > regionBytes || !readString (region, 2 * (uint64_t)read16 (region.data() + at + 12), name))
        {
            clear (false);
            return false;
        }

        const auto* entry = region.data() + at;
        auto& slot = getFileSlot (name);
        slot.packageFile = packageFile;
        slot.archiveBase = baseOffset;
        slot.timestamp = modificationSeconds (packageFile);
        slot.size = read32 (entry + 8);
        slot.compressedSize = read32 (entry + 4);
        // Entry bytes 0, 4 and 8 hold the data offset in 2-byte units, the compressed size and the
        // inflated size.
        slot.dataOffset = 2 * read32 (entry);
        slot.loadAddress = 0;
        slot.signatureWord = 0;
        slot.rangeKind = 0;
        slot.imageType = 0;

        if (packageFile.existsAsFile())
            slot.updateImageType();
        else
            slot.typeLabel = {};

        // Extended entries carry range kind, timestamp, load address and title offset at bytes 14,
        // 16, 20 and 24. Their values replace the file time and whatever updateImageType set.
        if (layout.extended)
        {
            slot.timestamp = read32 (entry + 16);
            slot.loadAddress = read32 (entry + 20);
            slot.rangeKind = read16 (entry + 14);

            // A title offset of zero means no title; any other offset must lead to a string wholly
            // inside the region.
            if (const uint16_t titleOffset = read16 (entry + 24);
                titleOffset != 0 && !readString (region, 2 * (uint64_t)titleOffset, slot.title))
            {
                clear (false);
                return false;
            }
        }
    }
    return true;
}
