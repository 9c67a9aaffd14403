#include "ProgramDialog.h"

// The bundle carries its text package as a file of its own.
void ProgramDialog::loadTextPackageResource()
{
    const auto package = juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                             .getChildFile ("Contents")
                             .getChildFile ("Resources")
                             .getChildFile ("KavraUpdater.rsc");

    if (! package.existsAsFile())
        return;

    juce::FileInputStream stream (package);

    if (stream.openedOk())
        readTextPackage (stream);
}
