#pragma once

// A package described in JSON, for the kzwrite tool and the demo:
//
//   { "version": "0x0200", "prefix": 0, "damage": [],
//     "images": [ { "name": "firmware.bin", "title": "Main Firmware", "kind": "firmware",
//                   "size": 65536, "version": "1.02", "compressed": true, "level": 6,
//                   "rangeKind": 1, "loadAddress": "0x000000", "timestamp": 1700000000 } ] }
//
// Numbers may be written as JSON numbers or as "0x..." texts. Kinds and their own keys:
//   binary; firmware (signature, encrypted, legacy, version);
//   soundbank (address, version, format, major, minor, flags); demobank (variant, address);
//   legacy-soundbank (slot, addressHigh); stylebank (styD); rhythmbank (index, half);
//   legacy-demobank-titles, legacy-demobank, legacy-stylebank (address, tableWords, span);
//   file (path, relative to the description's folder).
// Every kind takes size and seed; "version 0x0210" also takes directoryOffset and entryStride.

#include "tools/KzWriter.h"

namespace kavra::kz
{

struct Description
{
    Package package;
    std::vector<Damage> damages;
    uint32_t prefix = 0; // filler bytes before the archive
};

juce::Result parseDescription (const juce::String& json, const juce::File& folder, Description& description);

// The same from command-line options (file names relative to folder):
//   --output OUT.kz [--version V] [--directory-offset W] [--entry-stride W] [--prefix N]
//   then per image: --image FILE [--name N] [--title T] [--kind RANGEKIND] [--load ADDRESS]
//                   [--time SECONDS] [--compress [--level L] | --store]
// The name defaults to the file's name.
juce::Result parseArguments (const juce::StringArray& args, const juce::File& folder, Description& description,
                             juce::File& output);

// Builds, damages and writes the described package; on failure the file is left as it was.
juce::Result writeDescribed (const juce::File& file, const Description& description);

// A package of five images of different kinds, stored and compressed, with titles,
// version 0x0200. Ranges that take it: kind 1 at 0x000000, 16 at 0x100000, 6 at 0x200000,
// 4 at 0x300000 and 8 at 0x400000 (word addresses), each 0x10000 words long.
const char* samplePackageJson();
bool writeSamplePackage (const juce::File& file);

} // namespace kavra::kz
