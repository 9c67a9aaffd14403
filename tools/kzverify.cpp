// kzverify PACKAGE.kz DUMPDIR
// Checks that every image of the package reached the simulated device byte for byte:
// each image is compared with the range dump (KAVRA_SIM_DUMP) that starts at its load
// address. Prints "OK name" or "MISMATCH name at byte N" per image; exits 1 on any
// mismatch or missing dump, 2 when the package cannot be read.

#include "archive/MemUnZip.h"
#include "archive/QelZip.h"

#include <iostream>
#include <vector>

namespace
{
// The image as the device should hold it, read the way the program reads it.
bool readImage (const QelZip::ArchivedFile& file, std::vector<uint8_t>& image)
{
    juce::FileInputStream in (file.packageFile);
    const auto stored = file.compressedSize != 0 ? file.compressedSize : file.size;
    std::vector<uint8_t> bytes (stored);

    if (! in.openedOk() || ! in.setPosition ((juce::int64) file.archiveBase + file.dataOffset)
        || in.read (bytes.data(), (int) bytes.size()) != (int) bytes.size())
        return false;

    if (file.compressedSize == 0)
    {
        image = std::move (bytes);
        return true;
    }

    image.assign (file.size, 0);
    return compressedBlockFits (bytes.data(), file.compressedSize, file.size)
        && (file.size == 0 || MemUnZip (bytes.data(), image.data()) == (int32_t) file.size);
}

juce::String hex8 (uint32_t value)
{
    return juce::String::toHexString ((juce::int64) value).toUpperCase().paddedLeft ('0', 8);
}

// The dump of the range that starts at the image's load address, from any device.
juce::File findDump (const juce::File& folder, uint32_t rangeStart)
{
    const auto found = folder.findChildFiles (juce::File::findFiles, false, "*-range-" + hex8 (rangeStart) + ".bin");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

// The first image byte that the device's words do not hold, or -1. An odd last byte
// sits in the low half of a word whose high half stays 0xFF.
juce::int64 firstMismatch (const std::vector<uint8_t>& image, const juce::MemoryBlock& dump)
{
    const auto* words = static_cast<const uint8_t*> (dump.getData());

    for (size_t i = 0; i < image.size(); ++i)
        if (i >= dump.getSize() || words[i] != image[i])
            return (juce::int64) i;

    if (image.size() % 2 != 0 && (image.size() >= dump.getSize() || words[image.size()] != 0xFF))
        return (juce::int64) image.size();

    return -1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: kzverify PACKAGE.kz DUMPDIR\n";
        return 2;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto package = here.getChildFile (argv[1]);
    const auto folder = here.getChildFile (argv[2]);
    QelZip zip;

    if (! zip.load (package, 0, (uint32_t) package.getSize()))
    {
        std::cerr << "kzverify: cannot load " << package.getFullPathName() << "\n";
        return 2;
    }

    bool allMatch = true;

    for (uint32_t i = 0; i < zip.numFiles; ++i)
    {
        const auto& file = zip.files[i];
        const auto name = file.name.toStdString();
        std::vector<uint8_t> image;
        juce::MemoryBlock dump;
        const auto dumpFile = findDump (folder, file.loadAddress);

        if (! readImage (file, image))
        {
            std::cout << "UNREADABLE " << name << "\n";
            allMatch = false;
        }
        else if (! dumpFile.existsAsFile() || ! dumpFile.loadFileAsData (dump))
        {
            std::cout << "MISSING " << name << " (no dump of the range at " << hex8 (file.loadAddress) << ")\n";
            allMatch = false;
        }
        else if (const auto at = firstMismatch (image, dump); at >= 0)
        {
            std::cout << "MISMATCH " << name << " at byte " << at << "\n";
            allMatch = false;
        }
        else
        {
            std::cout << "OK " << name << "\n";
        }
    }

    return allMatch ? 0 : 1;
}
