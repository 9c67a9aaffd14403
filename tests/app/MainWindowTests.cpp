// Start-up: the application object and its main window.

#include "app/KAVRAUpdaterApplication.h"
#include "app/PackageLocation_Bundle.h"
#include "dialog/ProgramDialog.h"
#include "tests/support/ModalBoxes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavra::test;

// The window looks for its package through the bundle that the test names.
static juce::File testBundle;

bool locatePackage (PackageLocation& location, juce::String& missingPath)
{
    return locatePackageInBundle (testBundle, location, missingPath);
}

namespace
{
// Records quit requests instead of ending the test's message loop.
class TestApplication : public KAVRAUpdaterApplication
{
public:
    void systemRequestedQuit() override { ++quitRequests; }

    MainWindow* window() const { return mainWindow.get(); }
    juce::ApplicationProperties& store() { return properties; }

    int quitRequests = 0;
};

class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        home = folder.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ensureGui();
        testBundle = folder.getChildFile ("KAVRA-Updater");
        testBundle.replaceWithText ("not a real program");
    }

    void TearDown() override
    {
        app.reset();
        folder.deleteRecursively();
    }

    void start()
    {
        ModalAnswerer answerer;
        app = std::make_unique<TestApplication>();
        app->initialise ({});
        boxes = answerer.boxes();
    }

    juce::File beside() const { return folder.getChildFile ("KAVRA-Updater.kz"); }

    const juce::File folder = juce::File::createTempFile ("kavra-startup");
    juce::File home;
    std::unique_ptr<TestApplication> app;
    std::vector<SeenBox> boxes;
};

TEST_F (StartUp, MissingPackageNamesTheFileBesideTheProgramAndQuits)
{
    start();

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "No Package");
    EXPECT_EQ (boxes[0].text, "The associated Package was not found, application is closing now.\n"
                                  + beside().getFullPathName());
    EXPECT_EQ (boxes[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (app->quitRequests, 1);
    ASSERT_NE (app->window(), nullptr);
    EXPECT_FALSE (app->window()->isOnDesktop());
    EXPECT_FALSE (app->window()->isVisible());
    EXPECT_EQ (app->window()->getContentComponent(), nullptr);
}

TEST_F (StartUp, RejectedPackageIsABadPackage)
{
    const struct { const char* what; bool folder; const char* content; } cases[] = {
        { "junk", false, "this is no package" },
        { "empty", false, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        app.reset();
        beside().replaceWithText (c.content);
        start();

        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Bad Package");
        EXPECT_EQ (boxes[0].text, "Unable to load update archive.");
        EXPECT_EQ (app->quitRequests, 1);
        EXPECT_FALSE (app->window()->isOnDesktop());
        EXPECT_EQ (app->window()->zip.numFiles, 0u);
    }
}

TEST_F (StartUp, ApplicationIdentityAndTheUnusedSettingsStore)
{
    app = std::make_unique<TestApplication>();
    EXPECT_EQ (app->getApplicationName(), "KAVRA-Updater");
    EXPECT_EQ (app->getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    start();

    const auto options = app->store().getStorageParameters();
    EXPECT_EQ (options.applicationName, "KavraUpdater");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.folderName, "Kavra");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_TRUE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);

    app->shutdown();
    app.reset();

    // The store is set up but never opened: no "Kavra" folder, no ".settings" file.
    EXPECT_FALSE (home.getChildFile ("Kavra").exists());
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true, "*.settings").size(), 0);
}
} // namespace
