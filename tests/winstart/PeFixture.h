#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small PE executables whose resource section holds RT_RCDATA entries,
// laid out as a resource compiler lays them out.
struct PeFixture
{
    struct Language
    {
        uint16_t id = 0;
        std::vector<uint8_t> data;
    };

    struct Resource
    {
        std::u16string name;          // named entry
        std::vector<Language> languages;
        bool languageIsDirectory = false;   // a subdirectory where the data entry belongs
    };

    uint16_t magic = 0x10B;           // 0x20B: PE32+
    bool withResourceSection = true;
    bool rcDataTypeIsData = false;    // a data entry where the RT_RCDATA directory belongs
    uint32_t extraTypeBefore = 3;     // another resource type listed before RT_RCDATA (0: none)
    std::vector<Resource> rcData;

    std::vector<uint8_t> build() const;

    // File offset at which the resource section's raw data begins.
    static constexpr uint32_t rawDataOffset = 0x400;
    static constexpr uint32_t sectionRva = 0x5000;
};
