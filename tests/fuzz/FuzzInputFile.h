#pragma once

// The file through which a fuzz target hands its input to code that reads files.
// It lives in /dev/shm where that exists: on a disk file system, truncating and
// rewriting a file starts a write-back on every input. It is written with a plain
// stream, as juce::FileOutputStream syncs the file to disk on every flush.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace kavra::fuzz
{
class FuzzInputFile
{
public:
    explicit FuzzInputFile (const char* name) : temporary (folder().getChildFile (name)) {}

    const juce::File& file() const { return temporary.getFile(); }

    bool write (const uint8_t* data, size_t size) const
    {
        std::ofstream out (file().getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), (std::streamsize)size);
        return out.good();
    }

private:
    static juce::File folder()
    {
        const juce::File memory ("/dev/shm");
        return memory.isDirectory() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    juce::TemporaryFile temporary;
};
} // namespace kavra::fuzz
