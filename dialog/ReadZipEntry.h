#pragma once

#include <juce_core/juce_core.h>

// The bytes of one entry of a zip archive, read as they arrive: the size an entry declares is
// never trusted for an allocation, since a damaged archive may declare gigabytes for a few bytes.
// Empty when the entry cannot be opened or holds nothing.
juce::MemoryBlock readZipEntry (juce::ZipFile& archive, int index);
