#pragma once

// Temporary package files for the archive tests; each is deleted with the fixture.

#include "tools/KzWriterForTests.h"

#include <memory>
#include <vector>

namespace kavra::test
{

class PackageFiles
{
public:
    // A fresh file holding prefix filler bytes, the bytes, then the bytes after.
    juce::File write (const std::vector<uint8_t>& bytes, uint32_t prefix = 0, const std::vector<uint8_t>& after = {});
    juce::File write (const Built& built, uint32_t prefix = 0);

private:
    std::vector<std::unique_ptr<juce::TemporaryFile>> files;
};

// A package of the given version whose images are named "image0", "image1", ...
Package packageOf (uint16_t version, std::vector<std::vector<uint8_t>> contents);

} // namespace kavra::test
