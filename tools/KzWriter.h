#pragma once

// Writes ".kz" update packages ("Kv*Z" archives) for tests and the demo, including
// deliberately damaged ones.
//
//   kavra::kz::Image image;
//   image.name = "main";
//   image.content = kavra::kz::firmware ({ 4096 });
//   kavra::kz::Package package;
//   package.images.push_back (image);
//   kavra::kz::writePackage (file, kavra::kz::build (package));

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavra::kz
{

struct Image
{
    Image() = default;
    Image (std::string imageName, std::optional<std::string> imageTitle, std::vector<uint8_t> imageContent,
           bool isCompressed = false, int compressionLevel = 6, uint16_t kind = 0, uint32_t address = 0,
           uint32_t time = 0)
        : name (std::move (imageName)), title (std::move (imageTitle)), content (std::move (imageContent)),
          compressed (isCompressed), level (compressionLevel), rangeKind (kind), loadAddress (address), timestamp (time)
    {
    }

    std::string name;                 // 8-bit characters, written as they are
    std::optional<std::string> title; // none: title offset 0
    std::vector<uint8_t> content;     // the image as the device receives it
    bool compressed = false;
    int level = 6;          // compression level 0..9
    uint16_t rangeKind = 0; // extended entries only (version 0x0200 and above)
    uint32_t loadAddress = 0;
    uint32_t timestamp = 0;
};

struct Package
{
    uint16_t version = 0x0200;
    // Version 0x0210 only: the first entry's word offset (0: right after the 12-byte
    // header) and the words from one entry to the next (0: 16). A stride below the
    // entry's 13 words makes entries overlap; later ones are written over earlier ones.
    uint16_t directoryOffset = 0;
    uint16_t entryStride = 0;
    std::vector<Image> images;
};

// The written archive and where its parts lie, so that tests can damage it on purpose.
struct Built
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> entryAt; // byte position of each directory entry
    std::vector<size_t> nameAt;  // byte position of each name
    std::vector<size_t> titleAt; // of each title (0: none)
    std::vector<size_t> dataAt;  // of each image's data (stored bytes or compressed block)
    size_t headerRegion = 0;     // bytes before the first image's data
    juce::String error;          // not empty: the package could not be built, and nothing else is set

    void put16 (size_t at, uint16_t value);
    void put32 (size_t at, uint32_t value);
    uint32_t get32 (size_t at) const;
};

// The 12-byte "zFED" header and raw deflate at the given level; empty when the
// content cannot be compressed (a level outside 0..9, no memory).
std::vector<uint8_t> compressedBlock (const std::vector<uint8_t>& content, int level = 6);

// Lays out header, directory, names and titles, then the images in order; every data
// offset is word-aligned. Version 0x0210 with a directory offset places the directory there.
// An image that cannot be compressed leaves only Built::error set.
Built build (const Package& package);

enum class Damage
{
    badMagic,       // "Kv*Y"
    versionTooNew,  // 0x0211
    noEntries,      // entry count 0
    tooManyEntries, // entry count 64
    firstDataOffsetZero,
    firstBlockPastEnd,      // the first image's end one byte beyond the archive
    lastStringWithoutNul,   // the header region's last name or title runs into the image data
    nameOutsideRegion,      // the first name offset points past the header region
    directoryOutsideRegion, // entry count 63: a small package's directory then leaves its region
    truncatedHeader,        // the file ends inside the header region
};

void damage (Built& built, Damage what);

// Every kind of damage with the name a description gives it ("bad-magic", "version-too-new", ...).
const std::vector<std::pair<const char*, Damage>>& damageNames();

// One of those names; false when unknown.
bool damageFromName (const juce::String& name, Damage& what);

// Writes prefix bytes of filler (an archive inside a larger file) and then the archive,
// through a temporary file, so that a failed write leaves the file as it was. A package
// with an error is not written.
bool writePackage (const juce::File& file, const Built& built, uint32_t prefix = 0);

} // namespace kavra::kz
