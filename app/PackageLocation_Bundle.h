#pragma once

#include "PackageLocation.h"

// The file-based locator behind locatePackage, for any bundle: "Contents/Resources/Archive"
// inside it, else the ".kz" file beside it named like it. On Linux the bundle is the
// executable file itself.
bool locatePackageInBundle (const juce::File& bundle, PackageLocation& location, juce::String& missingPath);
