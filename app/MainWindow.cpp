/*
 * Builds the main window in three steps: locate the package, load it into the window's zip, and
 * only then put a ProgramDialog over that zip into the window. If either of the first two steps
 * fails, a blocking message is shown and the application is asked to quit, and the window is never
 * added to the desktop. Closing the window also asks the application to quit.
 */
#include "KAVRAUpdaterApplication.h"

#include "PackageLocation.h"
#include "dialog/ProgramDialog.h"

namespace
{
    // Goes through the application's systemRequestedQuit, which calls quit(). Does nothing when no
    // application instance exists.
    void requestQuit()
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }
}

KAVRAUpdaterApplication::MainWindow::MainWindow (const juce::String& title, juce::ApplicationProperties& properties)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false)
{
    PackageLocation location;
    juce::String missingPath;

    if (! locatePackage (location, missingPath))
    {
        juce::AlertWindow::showMessageBox (juce::AlertWindow::InfoIcon, "No Package",
                                           "The associated Package was not found, application is closing now.\n"
                                               + missingPath,
                                           "OK");
        // Returns before any content is set, so the window stays empty and unshown while the quit
        // is processed.
        requestQuit();
        return;
    }

    if (! zip.load (location.file, location.baseOffset, location.length))
    {
        juce::AlertWindow::showMessageBox (juce::AlertWindow::InfoIcon, "Bad Package",
                                           "Unable to load update archive.", "OK");
        requestQuit();
        return;
    }

    setUsingNativeTitleBar (true);
    // The dialog keeps using zip and properties, so the window owns it and deletes it in the
    // destructor, before zip is destroyed.
    setContentOwned (new ProgramDialog (zip, properties), true);
    addToDesktop();
    setResizable (true, true);
    // Centres the window at the size the content component gave it.
    centreWithSize (getWidth(), getHeight());
    setResizeLimits (600, 400, 3000, 2000);
    setVisible (true);
}

KAVRAUpdaterApplication::MainWindow::~MainWindow()
{
    // The dialog stops its worker before the archive that the worker reads goes.
    clearContentComponent();
}

void KAVRAUpdaterApplication::MainWindow::closeButtonPressed()
{
    requestQuit();
}
