// Text packages as zip archives, with entries stored and deflated.

#include "Seeds.h"

namespace kavra::fuzz
{
namespace
{
// Each entry is added at the given level: 0 stores it, 9 deflates it at most. A fixed time keeps
// the archive the same on every run. Each stream keeps its own copy of the text and is handed to
// the builder.
std::vector<uint8_t> zipOf (const std::vector<std::pair<juce::String, std::string>>& entries, int level)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), level, name,
                          juce::Time (2024, 0, 1, 0, 0));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    const auto* bytes = static_cast<const uint8_t*> (out.getData());
    return {bytes, bytes + out.getDataSize()};
}

// SuccessText starts with a UTF-8 byte order mark. "Other" is a name the dialog does not know.
const std::vector<std::pair<juce::String, std::string>> knownEntries{
    {"AppTitle", "KAVRA Updater"},
    {"WelcomeText", "Welcome.\r\nConnect the device and press Start."},
    {"SuccessText", "\xEF\xBB\xBF"
                    "Done: every image is programmed."},
    {"Other", "not a known entry"},
};
} // namespace

std::vector<uint8_t> smallTextPackage()
{
    // Gives the same bytes as the "deflated.zip" seed.
    return zipOf (knownEntries, 9);
}

void writeTextPackageSeeds (SeedFolder& seeds)
{
    seeds.add ("stored.zip", zipOf (knownEntries, 0));
    seeds.add ("deflated.zip", zipOf (knownEntries, 9));
    seeds.add ("empty.zip", zipOf ({}, 0));
    // Holds a folder entry with no content, a name inside that folder, and an entry whose text is
    // empty.
    seeds.add ("folder-and-empty-entry.zip", zipOf ({{"texts/", ""}, {"texts/AppTitle", "x"}, {"WelcomeText", ""}}, 0));
    // The length of 7 keeps the NUL and the bytes after it, which a plain C string would cut off.
    seeds.add ("nul-in-text.zip", zipOf ({{"SuccessText", std::string ("ok\0rest", 7)}}, 0));
    seeds.add ("long-text.zip", zipOf ({{"WelcomeText", std::string (5000, 'w')}}, 9));

    // A stored entry whose central-directory record declares 4 GB: reading it with
    // InputStream::readIntoMemoryBlock first allocates that much.
    auto huge = zipOf ({{"AppTitle", "Brand"}}, 0);
    // Looks for each central-directory record by its "PK\1\2" signature. The bound at + 24 <= size
    // keeps bytes 20 to 23 inside the buffer. Those bytes hold the compressed size, little-endian,
    // so F0 FF FF FF reads as 0xFFFFFFF0, just under 4 GB.
    for (size_t at = 0; at + 24 <= huge.size(); ++at)
        if (huge[at] == 'P' && huge[at + 1] == 'K' && huge[at + 2] == 1 && huge[at + 3] == 2)
            for (size_t i = 0; i < 4; ++i)
                huge[at + 20 + i] = i == 0 ? 0xF0 : 0xFF;
    seeds.add ("declared-size-4-gb.zip", huge);
}
} // namespace kavra::fuzz
