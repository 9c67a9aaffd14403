#pragma once

#include "archive/QelZip.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application object: one window, no command line, no settings.
class KAVRAUpdaterApplication : public juce::JUCEApplication
{
public:
    KAVRAUpdaterApplication() = default;
    ~KAVRAUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Loads the update package and shows the dialog, or tells why it cannot and asks to quit.
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& title, juce::ApplicationProperties& properties);
        ~MainWindow() override;

        void closeButtonPressed() override;

        QelZip zip;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

protected:
    juce::ApplicationProperties properties;
    std::unique_ptr<MainWindow> mainWindow;
};
