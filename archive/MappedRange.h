#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A read-only mapping of bytes [start, start + length) of a file, cut short at the
// file's end. data() is null when nothing of the range could be mapped.
class MappedRange
{
public:
    MappedRange (const juce::File& file, uint64_t start, uint64_t length)
        : map (file, juce::Range<juce::int64> ((juce::int64)start, (juce::int64) (start + length)),
               juce::MemoryMappedFile::readOnly)
    {
        // The mapping starts on a page boundary at or before start.
        const auto mapped = map.getRange();
        if (map.getData() != nullptr && mapped.getEnd() > (juce::int64)start)
        {
            bytes = static_cast<const uint8_t*> (map.getData()) + ((juce::int64)start - mapped.getStart());
            available = (uint64_t)(mapped.getEnd() - (juce::int64)start);
        }
    }

    const uint8_t* data() const { return bytes; }
    uint64_t size() const { return available; }

private:
    juce::MemoryMappedFile map;
    const uint8_t* bytes = nullptr;
    uint64_t available = 0;
};
