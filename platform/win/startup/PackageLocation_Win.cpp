/*
 * Locates the update package on Windows: first a package resource inside the executable, then a
 * ".kz" file beside it. When neither exists, missingPath names the file that was looked for.
 */
#include "ArchiveResource.h"

bool locatePackageOfExecutable (const juce::File& executable, PackageLocation& location, juce::String& missingPath)
{
    if (findArchiveResource (executable, location))
        return true;

    // missingPath is filled before the check, so it is set even when the file is then found. For
    // "Setup.exe" it names "Setup.kz" in the same folder.
    missingPath = executable.getParentDirectory()
                      .getChildFile (executable.getFileNameWithoutExtension() + ".kz")
                      .getFullPathName();

    const juce::File candidate (missingPath);
    if (! candidate.existsAsFile())
        return false;

    location = { candidate, 0, (uint32_t) candidate.getSize() };
    return true;
}

bool locatePackage (PackageLocation& location, juce::String& missingPath)
{
    return locatePackageOfExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                      location, missingPath);
}
