// Loading WINUSB.DLL and SETUPAPI.DLL, sharing them between services, and the time base.

#include "WinTransportFixture.h"

namespace
{
using WinIfTest = WinTransportTest;

// Holds the 29 names resolved from the two libraries: the 22 WinUSB entry points first, then the 7
// SetupAPI ones, matching what the test DLLs export.
const char* const allEntryPoints[] = {
    "WinUsb_Initialize", "WinUsb_Free", "WinUsb_GetAssociatedInterface", "WinUsb_GetDescriptor",
    "WinUsb_QueryInterfaceSettings", "WinUsb_QueryDeviceInformation", "WinUsb_SetCurrentAlternateSetting",
    "WinUsb_GetCurrentAlternateSetting", "WinUsb_QueryPipe", "WinUsb_SetPipePolicy", "WinUsb_GetPipePolicy",
    "WinUsb_ReadPipe", "WinUsb_WritePipe", "WinUsb_ControlTransfer", "WinUsb_ResetPipe", "WinUsb_AbortPipe",
    "WinUsb_FlushPipe", "WinUsb_SetPowerPolicy", "WinUsb_GetPowerPolicy", "WinUsb_GetOverlappedResult",
    "WinUsb_ParseConfigurationDescriptor", "WinUsb_ParseDescriptors",
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
    "SetupDiDestroyDeviceInfoList", "SetupDiEnumDeviceInfo", "SetupDiGetDevicePropertyW",
    "SetupDiGetDeviceRegistryPropertyA",
};

// One scenario: which libraries exist, which single entry point is made to fail, and what a
// creation attempt should leave behind.
struct LibraryCase
{
    const char* name;
    bool winUsbPresent;
    bool setupApiPresent;
    const char* missingEntryPoint;
    // Whether service() returns an object and so takes the one shared reference.
    bool created;
    int winUsbLoaded;   // load count of each library after an attempt
    int setupApiLoaded;
};

// A missing WinUSB entry point leaves WINUSB.DLL unloaded but SETUPAPI.DLL loaded, and a missing
// SetupAPI one does the reverse, so each library is resolved and kept or freed on its own.
const LibraryCase libraryCases[] = {
    { "both libraries", true, true, "", true, 1, 1 },
    { "neither library", false, false, "", false, 0, 0 },
    { "SETUPAPI.DLL missing", true, false, "", false, 1, 0 },
    { "WINUSB.DLL missing", false, true, "", false, 0, 1 },
    { "an entry point that is never called", true, true, "WinUsb_ParseDescriptors", false, 0, 1 },
    { "the first WinUSB entry point", true, true, "WinUsb_Initialize", false, 0, 1 },
    { "the last SetupAPI entry point", true, true, "SetupDiGetDeviceRegistryPropertyA", false, 1, 0 },
};

TEST_F (WinIfTest, ServiceNeedsBothLibrariesWithAllTheirEntryPoints)
{
    for (const auto& c : libraryCases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous case left: a library kept loaded by a failed attempt is
        // unloaded before this case sets its own conditions.
        unloadPlatform();
        win32standin::setLibraryPresent (winUsb, c.winUsbPresent);
        win32standin::setLibraryPresent (setupApi, c.setupApiPresent);
        win32standin::setEntryPointMissing (c.missingEntryPoint, true);

        // A second attempt behaves alike and never loads a library that stayed loaded.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            auto rpc = service();
            EXPECT_EQ (rpc != nullptr, c.created);
            // The service from the first attempt was released at the end of its iteration, so a
            // successful second attempt is again the only holder.
            EXPECT_EQ (WinIf::RefCount, c.created ? 1 : 0);
            EXPECT_EQ (WinIf::theIf != nullptr, c.created);
            EXPECT_EQ (win32standin::loadedCount (winUsb), c.winUsbLoaded);
            EXPECT_EQ (win32standin::loadedCount (setupApi), c.setupApiLoaded);
        }

        // A library that stayed loaded after the first failed attempt was loaded exactly once over
        // both attempts, so the second attempt reused it instead of loading it again.
        if (! c.created)
        {
            if (c.winUsbLoaded == 1)
            {
                EXPECT_EQ (win32standin::loadCount (winUsb), 1);
            }
            if (c.setupApiLoaded == 1)
            {
                EXPECT_EQ (win32standin::loadCount (setupApi), 1);
            }
        }
    }
}

// Each of the 29 names is made missing in turn, and every one makes creation fail without leaving
// a reference behind.
TEST_F (WinIfTest, EveryEntryPointIsRequired)
{
    for (const char* name : allEntryPoints)
    {
        SCOPED_TRACE (name);
        unloadPlatform();
        win32standin::setEntryPointMissing (name, true);
        EXPECT_EQ (service(), nullptr);
        EXPECT_EQ (WinIf::RefCount, 0);
    }

    // With the fixture's state reset, creation succeeds again, so each failure came only from its
    // missing name.
    unloadPlatform();
    EXPECT_NE (service(), nullptr);
}

// WINUSB.DLL stays loaded after SETUPAPI.DLL fails, and the later attempt only adds SETUPAPI.DLL;
// its load count of 1 shows it was not reloaded.
TEST_F (WinIfTest, LaterAttemptLoadsOnlyTheMissingLibrary)
{
    win32standin::setLibraryPresent (setupApi, false);
    EXPECT_EQ (service(), nullptr);
    EXPECT_EQ (win32standin::loadedCount (winUsb), 1);

    win32standin::setLibraryPresent (setupApi, true);
    {
        auto rpc = service();
        ASSERT_NE (rpc, nullptr);
        EXPECT_EQ (win32standin::loadCount (winUsb), 1);
        EXPECT_EQ (win32standin::loadCount (setupApi), 1);
        EXPECT_EQ (WinIf::RefCount, 1);
    }

    EXPECT_EQ (win32standin::loadedCount (winUsb), 0);
    EXPECT_EQ (win32standin::loadedCount (setupApi), 0);
}

// Two services share one load of each library; only releasing the second one frees both libraries
// and clears the static handles.
TEST_F (WinIfTest, ServicesShareOneLoadUntilTheLastIsReleased)
{
    auto first = service();
    auto second = service();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (WinIf::RefCount, 2);
    EXPECT_EQ (win32standin::loadCount (winUsb), 1);
    EXPECT_EQ (win32standin::loadCount (setupApi), 1);

    first.reset();
    EXPECT_EQ (WinIf::RefCount, 1);
    EXPECT_NE (WinIf::theIf, nullptr);
    EXPECT_EQ (win32standin::loadedCount (winUsb), 1);
    EXPECT_EQ (win32standin::loadedCount (setupApi), 1);

    second.reset();
    EXPECT_EQ (WinIf::RefCount, 0);
    EXPECT_EQ (WinIf::theIf, nullptr);
    EXPECT_EQ (WinIf::hWinUsb, nullptr);
    EXPECT_EQ (WinIf::hSetupApi, nullptr);
    EXPECT_EQ (win32standin::freeCount (winUsb), 1);
    EXPECT_EQ (win32standin::freeCount (setupApi), 1);

    // Unloaded for good: the next service loads both again.
    EXPECT_NE (service(), nullptr);
    // The count is 2 because both libraries were freed above, so this service loaded them anew.
    EXPECT_EQ (win32standin::loadCount (winUsb), 2);
}

// The timestamp is counter divided by frequency: 5000 / 1000 gives 5.0. After the change, 7500 /
// 1000 gives 7.5, not 7500 / 4000 = 1.875, so the frequency read at creation is kept.
TEST_F (WinIfTest, TimeStampsUseTheFrequencyReadAtCreation)
{
    win32standin::setPerformanceCounter (1000, 5000);
    auto rpc = service();
    ASSERT_NE (rpc, nullptr);
    EXPECT_DOUBLE_EQ (rpc->getTimeStamp(), 5.0);

    win32standin::setPerformanceCounter (4000, 7500);
    EXPECT_DOUBLE_EQ (rpc->getTimeStamp(), 7.5);
}
} // namespace
