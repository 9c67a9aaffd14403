#include "KAVRAUpdaterApplication.h"

KAVRAUpdaterApplication::~KAVRAUpdaterApplication()
{
    mainWindow.reset();
}

const juce::String KAVRAUpdaterApplication::getApplicationName()
{
    return "KAVRA-Updater";
}

const juce::String KAVRAUpdaterApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool KAVRAUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void KAVRAUpdaterApplication::initialise (const juce::String&)
{
    // Only the options are set: nothing ever opens the store, so no settings file is written.
    juce::PropertiesFile::Options options;
    options.applicationName = "KavraUpdater";
    options.filenameSuffix = ".settings";
    options.folderName = "Kavra";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    properties.setStorageParameters (options);

    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " V" + getApplicationVersion(), properties);
}

void KAVRAUpdaterApplication::shutdown()
{
    mainWindow.reset();
}

void KAVRAUpdaterApplication::anotherInstanceStarted (const juce::String&)
{
}

void KAVRAUpdaterApplication::systemRequestedQuit()
{
    quit();
}

// The factory that the framework's entry calls; main (or WinMain) lives with each build's entry.
JUCE_CREATE_APPLICATION_DEFINE (KAVRAUpdaterApplication)
