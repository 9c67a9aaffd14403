#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The update package's directory: one record per image name, in directory order.
class QelZip
{
public:
    class ArchivedFile
    {
    public:
        ArchivedFile() = default;
        ~ArchivedFile() { clear(); }

        // Records move whole; the record moved from is left cleared.
        ArchivedFile (ArchivedFile&& other) noexcept;
        ArchivedFile& operator= (ArchivedFile&& other) noexcept;
        ArchivedFile (const ArchivedFile&) = delete;
        ArchivedFile& operator= (const ArchivedFile&) = delete;

        void clear();

        // Decides what the image is from its content (type, label, range kind, load address).
        void updateImageType();

        juce::String name;
        juce::String title;
        juce::String typeLabel;
        juce::File packageFile;
        uint32_t archiveBase = 0;
        uint32_t dataOffset = 0;
        uint32_t size = 0;
        uint32_t compressedSize = 0;
        uint32_t loadAddress = 0;
        uint32_t timestamp = 0;
        uint16_t signatureWord = 0;
        uint16_t rangeKind = 0;
        uint16_t rangeIndex = 0;
        // Written by the programming worker while the table paints them: whole-value accesses.
        std::atomic<uint16_t> progressPercent{0};
        std::atomic<uint32_t> progressState{0};
        uint32_t imageType = 0;
    };

    class WriteTask;

    QelZip() = default;
    ~QelZip();

    QelZip (const QelZip&) = delete;
    QelZip& operator= (const QelZip&) = delete;

    // Reads the archive's header and directory from packageFile at baseOffset.
    bool load (const juce::File& packageFile, uint32_t baseOffset, uint32_t length);

    // The slot named exactly so, appended when there is none.
    ArchivedFile& getFileSlot (const juce::String& name);

    void clear (bool releaseStorage);

    ArchivedFile* files = nullptr; // storage's slots, null while none is allocated
    uint32_t numFiles = 0;
    uint32_t capacity = 0;

private:
    std::unique_ptr<ArchivedFile[]> storage;
};
