/*
 * Locates the resource named Archive (in any case) of type RCDATA inside a Windows executable and
 * reports its file offset and size, reading the headers directly through a small positioned
 * reader. The walk goes from the DOS header to the PE header, then to the .rsrc section, then down
 * the three resource directory levels (type, name, language) to one data entry. Any failed check
 * returns false and leaves location unchanged.
 */
#include "ArchiveResource.h"

namespace
{
constexpr uint32_t rtRcData = 10;
constexpr uint32_t subdirectoryBit = 0x80000000u;

// Little-endian reads at absolute file positions; a short read yields 0, so a
// truncated or foreign file fails the next test instead of reading garbage.
class PeReader
{
public:
    explicit PeReader (const juce::File& file) : stream (file) {}

    uint32_t u16 (int64_t position) { return (uint32_t) read (position, 2); }
    uint32_t u32 (int64_t position) { return (uint32_t) read (position, 4); }

    void bytes (int64_t position, void* destination, int size)
    {
        if (! stream.setPosition (position) || stream.read (destination, size) != size)
            std::memset (destination, 0, (size_t) size);
    }

    juce::String asciiName (int64_t position)
    {
        const auto units = u16 (position);
        juce::MemoryBlock bytes;
        // The length prefix counts UTF-16 units, so all 2 × units bytes must arrive.
        if (units == 0 || ! stream.setPosition (position + 2) || stream.readIntoMemoryBlock (bytes, 2 * (ssize_t) units) != 2 * (size_t) units)
            return {};

        // Only 7-bit characters count; the others, NULs included, are dropped.
        juce::String name;
        for (size_t i = 0; i < bytes.getSize(); i += 2)
        {
            const auto unit = (uint32_t) (uint8_t) bytes[i] | ((uint32_t) (uint8_t) bytes[i + 1] << 8);
            if (unit != 0 && unit < 0x80)
                name += (juce::juce_wchar) unit;
        }
        return name;
    }

private:
    uint64_t read (int64_t position, int size)
    {
        uint8_t bytes[4] = {};
        if (position < 0 || ! stream.setPosition (position) || stream.read (bytes, size) != size)
            return 0;

        uint64_t value = 0;
        for (int i = size; --i >= 0;)
            value = (value << 8) | bytes[i];
        return value;
    }

    juce::FileInputStream stream;
};

uint32_t entryCount (PeReader& pe, int64_t directory)
{
    // Named and ID entries are counted together, so a loop over the total covers both kinds.
    return pe.u16 (directory + 12) + pe.u16 (directory + 14);
}
} // namespace

bool findArchiveResource (const juce::File& executable, PackageLocation& location)
{
    if (! executable.existsAsFile())
        return false;

    PeReader pe (executable);
    if (pe.u16 (0) != 0x5A4D)
        return false;

    // Offset 0x3C of the DOS header holds the file position of the PE header.
    const int64_t header = pe.u32 (0x3C);
    if (pe.u16 (header) != 0x4550)
        return false;

    const auto numberOfSections = pe.u16 (header + 6);
    const auto sizeOfOptionalHeader = pe.u16 (header + 20);
    if (numberOfSections == 0 || sizeOfOptionalHeader == 0 || pe.u16 (header + 24) != 0x10B)
        return false;

    // The resource directory's RVA, read from the data directory in the optional header.
    const auto resourceRva = pe.u32 (header + 24 + 112);

    const int64_t sectionTable = header + 24 + sizeOfOptionalHeader;
    int64_t section = -1;
    for (uint32_t i = 0; i < numberOfSections && section < 0; ++i)
    {
        // Section headers are 40 bytes each, right after the optional header; names are 8 bytes
        // and need not be terminated, hence the 9-byte buffer.
        const auto candidate = sectionTable + 40 * (int64_t) i;
        char name[9] = {};
        pe.bytes (candidate, name, 8);
        if (std::strncmp (name, ".rsrc", 8) == 0)
            section = candidate;
    }
    if (section < 0)
        return false;

    const auto virtualAddress = pe.u32 (section + 12);
    const auto pointerToRawData = pe.u32 (section + 20);
    // File position of the resource directory, moved from virtual to file addresses by the
    // section's offsets. Example: virtualAddress 0x5000, pointerToRawData 0x3000 and resourceRva
    // 0x5000 give 0x3000.
    const int64_t resourceBase = (uint32_t) (pointerToRawData - virtualAddress + resourceRva);

    const auto rootCount = entryCount (pe, resourceBase);
    if (rootCount == 0)
        return false;

    int64_t typeDirectory = 0;
    for (uint32_t i = 0; i < rootCount; ++i)
    {
        // Entries are 8 bytes after the 16-byte directory header: an ID or name field, then an
        // offset whose top bit marks a subdirectory.
        const auto entry = resourceBase + 16 + 8 * (int64_t) i;
        if (pe.u32 (entry) == rtRcData)
        {
            const auto offset = pe.u32 (entry + 4);
            // RCDATA stored as a leaf instead of a directory ends the search.
            if ((offset & subdirectoryBit) == 0)
                return false;
            typeDirectory = resourceBase + (offset & ~subdirectoryBit);
            break;
        }
    }
    if (typeDirectory == 0)
        return false;

    const auto typeCount = entryCount (pe, typeDirectory);
    int64_t archiveEntry = 0;
    for (uint32_t i = 0; i < typeCount && archiveEntry == 0; ++i)
    {
        const auto entry = typeDirectory + 16 + 8 * (int64_t) i;
        const auto nameField = pe.u32 (entry);
        // Only named entries can match; their name offset is relative to the resource directory
        // start.
        if ((nameField & subdirectoryBit) != 0
            && pe.asciiName (resourceBase + (nameField & ~subdirectoryBit)).equalsIgnoreCase ("Archive"))
            archiveEntry = entry;
    }
    if (archiveEntry == 0)
        return false;

    const auto languageOffset = pe.u32 (archiveEntry + 4);
    if ((languageOffset & subdirectoryBit) == 0)
        return false;
    const int64_t languageDirectory = resourceBase + (languageOffset & ~subdirectoryBit);
    if (languageDirectory == 0 || entryCount (pe, languageDirectory) == 0)
        return false;

    // The first language entry's offset field, at 16 + 4; it must point to a data entry, not to a
    // deeper directory.
    const auto dataOffset = pe.u32 (languageDirectory + 20);
    if ((dataOffset & subdirectoryBit) != 0)
        return false;

    const auto dataEntry = resourceBase + dataOffset;
    const auto dataRva = pe.u32 (dataEntry);
    const auto size = pe.u32 (dataEntry + 4);

    // The data entry holds an RVA, so it goes through the same section offsets: dataRva 0x5200
    // with the example above lands at file offset 0x3200.
    location = { executable, dataRva - virtualAddress + pointerToRawData, size };
    return true;
}

bool findArchiveResource (PackageLocation& location)
{
    // Searches the running program's own file.
    return findArchiveResource (juce::File::getSpecialLocation (juce::File::currentExecutableFile), location);
}
