// Start-up: the application object and its main window.

#include "app/KAVRAUpdaterApplication.h"
#include "app/PackageLocation_Bundle.h"
#include "dialog/ProgramDialog.h"
#include "tests/support/FakeRpc.h"
#include "tests/support/ModalBoxes.h"
#include "tools/KzWriterForTests.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavra::test;

// The window looks for its package through the bundle that the test names.
static juce::File testBundle;

// Sends the program's package lookup through testBundle. SetUp resets testBundle, and a test may
// reassign it before start() to change where the window looks.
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
    // Counting instead of quitting keeps the test running so it can inspect the window afterwards.
    // Error paths are expected to ask exactly once; a good start never asks.
    void systemRequestedQuit() override { ++quitRequests; }

    // After a failed start the main window still exists, hidden and without content, so tests can
    // check that state.
    MainWindow* window() const { return mainWindow.get(); }
    juce::ApplicationProperties& store() { return properties; }

    int quitRequests = 0;
};

class StartUp : public ::testing::Test
{
protected:
    // HOME points into the temporary folder, so the settings check at the end searches only this
    // test's own home. FakeBus is reset so simulated USB state does not carry over between tests.
    void SetUp() override
    {
        // createTempFile only names a unique path; this makes the directory, and ASSERT ends SetUp
        // if that fails.
        ASSERT_TRUE (folder.createDirectory());
        home = folder.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ensureGui();
        testBundle = folder.getChildFile ("KAVRA-Updater");
        // A plain file, not a ".app" folder, so the only package looked for is the one beside it:
        // folder/KAVRA-Updater.kz, which is beside().
        testBundle.replaceWithText ("not a real program");
        FakeBus::get().reset();
    }

    // A package of one stored image under the given name.
    static void writePackage (const juce::File& file, const std::string& imageName)
    {
        // The image bytes do not matter here; tests only check the stored name. An ASSERT failure
        // returns from this helper only, so the calling test goes on.
        Package package;
        package.images = { Image (imageName, std::nullopt, std::vector<uint8_t> (64, 0x5A)) };
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (kavra::kz::writePackage (file, kavra::kz::build (package)));
    }

    void TearDown() override
    {
        // The application is destroyed first, while the package files it loaded still exist.
        app.reset();
        folder.deleteRecursively();
    }

    void start()
    {
        // The answerer must outlive initialise, because any message box shown during start-up is
        // modal and would otherwise block. Its record is copied out before it goes away.
        ModalAnswerer answerer;
        // A fresh application on every call; tests that start twice reset app first so only one
        // window exists at a time.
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
    // No package was written, so the lookup fails and the box names the beside() path.
    start();

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "No Package");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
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
    // Both files exist, so the lookup succeeds and the failure comes from loading, which gives
    // "Bad Package" rather than "No Package".
    const struct { const char* what; bool folder; const char* content; } cases[] = {
        { "junk", false, "this is no package" },
        { "empty", false, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Destroy the previous run's application before rewriting the file it loaded.
        app.reset();
        beside().replaceWithText (c.content);
        start();

        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Bad Package");
        EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (boxes[0].text, "Unable to load update archive.");
        EXPECT_EQ (app->quitRequests, 1);
        EXPECT_FALSE (app->window()->isOnDesktop());
        // A rejected package leaves the window's archive empty.
        EXPECT_EQ (app->window()->zip.numFiles, 0u);
    }
}

TEST_F (StartUp, LoadedPackageShowsTheWindowWithTheDialog)
{
    writePackage (beside(), "firmware.bin");
    start();

    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (app->quitRequests, 0);
    auto* window = app->window();
    ASSERT_NE (window, nullptr);
    // The title joins the application name and "V" plus its version, 1.0.0.
    EXPECT_EQ (window->getName(), "KAVRA-Updater V1.0.0");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_NE (dynamic_cast<ProgramDialog*> (window->getContentComponent()), nullptr);
    // The content size, 600 by 400, is also the minimum size the constrainer allows.
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 600);
    EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 400);

    // Centred on its screen at the size its content gave it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    // For example, a 1920-pixel-wide user area at x 0 and a 600-pixel-wide window put the window's
    // left edge at 960 - 300 = 660.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (screen.getCentreX() - window->getWidth() / 2,
                                                          screen.getCentreY() - window->getHeight() / 2,
                                                          window->getWidth(), window->getHeight()));

    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 600);
    EXPECT_EQ (limits->getMinimumHeight(), 400);
    EXPECT_EQ (limits->getMaximumWidth(), 3000);
    EXPECT_EQ (limits->getMaximumHeight(), 2000);

    ASSERT_EQ (window->zip.numFiles, 1u);
    EXPECT_EQ (window->zip.files[0].name, "firmware.bin");
}

TEST_F (StartUp, PackageInsideTheBundleWinsOverTheOneBesideIt)
{
    // A bundle folder with its own package, and a package beside the bundle.
    testBundle = folder.getChildFile ("KAVRA-Updater.app");
    const auto inside = testBundle.getChildFile ("Contents").getChildFile ("Resources").getChildFile ("Archive");
    writePackage (inside, "inside.bin");
    writePackage (beside(), "beside.bin");

    start();
    ASSERT_EQ (app->window()->zip.numFiles, 1u);
    EXPECT_EQ (app->window()->zip.files[0].name, "inside.bin");

    // A folder in the bundle's place for the package: the one beside the bundle is used.
    app.reset();
    // A folder of the same name takes the inside package's place, and the lookup passes over it to
    // the file beside the bundle.
    inside.deleteFile();
    ASSERT_TRUE (inside.createDirectory());
    start();
    ASSERT_EQ (app->window()->zip.numFiles, 1u);
    EXPECT_EQ (app->window()->zip.files[0].name, "beside.bin");
}

TEST_F (StartUp, ApplicationIdentityAndTheUnusedSettingsStore)
{
    // Identity is read before initialise, so it does not depend on start-up succeeding.
    app = std::make_unique<TestApplication>();
    EXPECT_EQ (app->getApplicationName(), "KAVRA-Updater");
    EXPECT_EQ (app->getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    start();

    // The storage options are set during initialise, even though nothing is ever read from or
    // written to the store.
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
    // A recursive search, so a settings file anywhere under home would be found.
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true, "*.settings").size(), 0);
}
} // namespace
