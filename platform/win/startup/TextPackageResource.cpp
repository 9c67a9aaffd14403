/*
 * Loads the text package that the executable carries as resource 10 of type "KavraUpdater", and
 * passes its bytes to the dialog's readTextPackage.
 */
#include "dialog/ProgramDialog.h"

#include <windows.h>

void ProgramDialog::loadTextPackageResource()
{
    const auto resource = FindResourceExW (nullptr, MAKEINTRESOURCEW (10), L"KavraUpdater", 0);
    if (resource == nullptr)
        return;

    const auto size = SizeofResource (nullptr, resource);
    // A missing, empty or unloadable resource returns quietly and leaves the dialog as it was.
    const auto loaded = size != 0 ? LoadResource (nullptr, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource (loaded) : nullptr;
    if (bytes == nullptr)
        return;

    juce::MemoryBlock block (bytes, size);
    juce::MemoryInputStream stream (block, false);
    readTextPackage (stream);
}
