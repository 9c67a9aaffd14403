#pragma once

// Seed inputs for the fuzz targets: fuzz_seeds writes them into one folder per target.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kavra::fuzz
{
class SeedFolder
{
public:
    SeedFolder (const juce::File& root, const juce::String& target);

    // One seed, named after what it holds.
    void add (const juce::String& name, const std::vector<uint8_t>& bytes);

    bool ok() const { return written > 0 && !failed; }
    int count() const { return written; }

private:
    juce::File folder;
    int written = 0;
    bool failed = false;
};

void writePackageSeeds (SeedFolder& seeds);     // fuzz_qelzip
void writeInflaterSeeds (SeedFolder& seeds);    // fuzz_memunzip
void writeReplySeeds (SeedFolder& seeds);       // fuzz_rpc_reply
void writeExecutableSeeds (SeedFolder& seeds);  // fuzz_archive_resource
void writeTextPackageSeeds (SeedFolder& seeds); // fuzz_text_package

// A package of one small image, for the executables that carry one.
std::vector<uint8_t> smallPackage();

// A text package with the three entries the dialog knows and one it does not.
std::vector<uint8_t> smallTextPackage();
} // namespace kavra::fuzz
