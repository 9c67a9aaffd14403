/*
 * Finds the update archive for a bundle by trying two candidates in order: the file at
 * Contents/Resources/Archive inside it, then a ".kz" file beside it with the bundle's base name.
 * The first one that exists and is not a directory is used whole, from offset 0.
 */
#include "PackageLocation_Bundle.h"

namespace
{
    bool isPlainFile (const juce::File& file)
    {
        return file.getFullPathName().isNotEmpty() && file.exists() && ! file.isDirectory();
    }

    // A whole-file location: the archive starts at offset 0 and spans the file's reported size,
    // cast to 32 bits.
    void useWhole (const juce::File& file, PackageLocation& location)
    {
        location.file = file;
        location.baseOffset = 0;
        location.length = (uint32_t) file.getSize();
    }
}

bool locatePackageInBundle (const juce::File& bundle, PackageLocation& location, juce::String& missingPath)
{
    const auto inside = bundle.getChildFile ("Contents").getChildFile ("Resources").getChildFile ("Archive");

    if (isPlainFile (inside))
    {
        useWhole (inside, location);
        return true;
    }

    // For /Apps/Tool.app the candidate is /Apps/Tool.kz. When neither candidate exists, this path
    // is the one reported back.
    const auto besidePath = bundle.getFullPathName().upToLastOccurrenceOf ("/", false, false) + "/"
                          + bundle.getFileNameWithoutExtension() + ".kz";
    const juce::File beside (besidePath);

    if (isPlainFile (beside))
    {
        useWhole (beside, location);
        return true;
    }

    missingPath = besidePath;
    return false;
}
