#pragma once

#include "app/PackageLocation.h"

// Finds the update package among the RT_RCDATA resources of a PE32 executable
// by reading the file itself. On false the location is left untouched.
bool findArchiveResource (const juce::File& executable, PackageLocation& location);

// The same for the running executable.
bool findArchiveResource (PackageLocation& location);

// The resource, else the ".kz" file beside the executable named like it.
bool locatePackageOfExecutable (const juce::File& executable, PackageLocation& location, juce::String& missingPath);
