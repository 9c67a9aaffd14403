/*
 * Searches relative to the running application's own file: the bundle on macOS and the executable
 * itself on Linux.
 */
#include "PackageLocation_Bundle.h"

bool locatePackage (PackageLocation& location, juce::String& missingPath)
{
    return locatePackageInBundle (juce::File::getSpecialLocation (juce::File::currentApplicationFile),
                                  location, missingPath);
}
