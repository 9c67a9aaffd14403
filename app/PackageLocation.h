#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Where the update package lies: the file, the archive's offset inside it and its length.
struct PackageLocation
{
    juce::File file;
    uint32_t baseOffset = 0;
    uint32_t length = 0;
};

// Finds this build's update package. When none is found, missingPath is the
// last candidate that was looked for.
bool locatePackage (PackageLocation& location, juce::String& missingPath);
