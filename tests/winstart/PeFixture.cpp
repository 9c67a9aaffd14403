/*
 * Builds a minimal PE32 or PE32+ image in memory: DOS and PE headers, two section headers, and a
 * resource tree copied into the file at rawDataOffset. The tree is assembled in a second buffer
 * whose offsets count from the section's start. Each directory's entry slots are reserved before
 * the names, subdirectories and data they point at are appended behind them. Data entries hold
 * RVAs based on sectionRva, and the fixture's flags replace single parts with wrong ones so that
 * rejection paths can be exercised.
 */
#include "PeFixture.h"

#include <cstring>

namespace
{
// Little-endian writer whose vector grows with zeros to cover any offset written.
struct Bytes
{
    std::vector<uint8_t> v;

    void put16 (size_t at, uint32_t value) { grow (at + 2); v[at] = (uint8_t) value; v[at + 1] = (uint8_t) (value >> 8); }
    void put32 (size_t at, uint32_t value) { put16 (at, value & 0xFFFF); put16 (at + 2, value >> 16); }
    void putBytes (size_t at, const void* data, size_t n) { grow (at + n); if (n > 0) std::memcpy (v.data() + at, data, n); }
    void grow (size_t n) { if (v.size() < n) v.resize (n, 0); }
    // Pads the end to the next multiple of n and returns the new size, which is where the next
    // item goes: with 21 bytes and n of 8 it grows to 24 and returns 24.
    size_t align (size_t n) { grow ((v.size() + n - 1) / n * n); return v.size(); }
};

// High bit of an entry's offset field: the target is a subdirectory rather than a data entry. In a
// name field it marks a string offset instead of an ID.
constexpr uint32_t subdirectory = 0x80000000u;

// Only the named and ID entry counts of the 16-byte header are set; the other fields stay zero.
void directoryHeader (Bytes& b, size_t at, uint16_t named, uint16_t ids)
{
    b.grow (at + 16);
    b.put16 (at + 12, named);
    b.put16 (at + 14, ids);
}
} // namespace

std::vector<uint8_t> PeFixture::build() const
{
    Bytes file;
    file.put16 (0, 0x5A4D);
    const uint32_t pe = 0x80;
    file.put32 (0x3C, pe);
    file.put32 (pe, 0x4550);
    file.put16 (pe + 4, magic == 0x10B ? 0x14C : 0x8664);
    const uint16_t optionalSize = magic == 0x10B ? 224 : 240;
    file.put16 (pe + 6, 2);
    file.put16 (pe + 20, optionalSize);
    file.put16 (pe + 24, magic);
    // Only PE32 gets its resource data directory written, at offset 112 of the optional header.
    if (magic == 0x10B)
        file.put32 (pe + 24 + 112, sectionRva);

    // The 40-byte section headers follow the optional header. Only the second gets a virtual
    // address (+12) and a raw data offset (+20).
    const size_t sections = pe + 24 + optionalSize;
    file.putBytes (sections, ".text", 5);
    file.putBytes (sections + 40, withResourceSection ? ".rsrc" : ".data", 5);
    file.put32 (sections + 40 + 12, sectionRva);
    file.put32 (sections + 40 + 20, rawDataOffset);

    // The resource tree, offsets counted from the section's start.
    Bytes tree;
    const uint16_t types = extraTypeBefore != 0 ? 2 : 1;
    directoryHeader (tree, 0, 0, types);
    size_t entry = 16;
    if (extraTypeBefore != 0)
    {
        tree.put32 (entry, extraTypeBefore);
        tree.put32 (entry + 4, subdirectory | 0);   // points back at the root: never followed
        entry += 8;
    }
    const size_t rcDataEntry = entry;
    tree.put32 (rcDataEntry, 10);

    const size_t typeDirectory = tree.align (8);
    directoryHeader (tree, typeDirectory, (uint16_t) rcData.size(), 0);
    // Reserves the type directory's entry slots so that the names and language directories
    // appended next land after them.
    tree.grow (typeDirectory + 16 + 8 * rcData.size());
    tree.put32 (rcDataEntry + 4, (rcDataTypeIsData ? 0u : subdirectory) | (uint32_t) typeDirectory);

    for (size_t i = 0; i < rcData.size(); ++i)
    {
        const auto& resource = rcData[i];
        const size_t nameEntry = typeDirectory + 16 + 8 * i;

        const size_t name = tree.align (2);
        tree.put16 (name, (uint32_t) resource.name.size());
        for (size_t c = 0; c < resource.name.size(); ++c)
            tree.put16 (name + 2 + 2 * c, resource.name[c]);
        tree.put32 (nameEntry, subdirectory | (uint32_t) name);

        const size_t languages = tree.align (8);
        directoryHeader (tree, languages, 0, (uint16_t) resource.languages.size());
        tree.grow (languages + 16 + 8 * resource.languages.size());
        tree.put32 (nameEntry + 4, subdirectory | (uint32_t) languages);

        for (size_t l = 0; l < resource.languages.size(); ++l)
        {
            const auto& language = resource.languages[l];
            const size_t languageEntry = languages + 16 + 8 * l;
            // The data entry is 16 bytes at an 8-aligned offset, so the data lands right behind
            // it. Its RVA is sectionRva plus the data's tree offset, which maps back to file
            // offset rawDataOffset plus that same tree offset.
            const size_t dataEntry = tree.align (8);
            tree.grow (dataEntry + 16);
            const size_t data = tree.align (8);
            tree.putBytes (data, language.data.data(), language.data.size());
            tree.put32 (dataEntry, sectionRva + (uint32_t) data);
            tree.put32 (dataEntry + 4, (uint32_t) language.data.size());
            tree.put16 (languageEntry, language.id);
            tree.put32 (languageEntry + 4, (resource.languageIsDirectory ? subdirectory : 0u) | (uint32_t) dataEntry);
        }
    }

    file.putBytes (rawDataOffset, tree.v.data(), tree.v.size());
    return file.v;
}
