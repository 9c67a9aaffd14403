// Device discovery over a scripted device library: list states, item texts, releases.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

using namespace kavra::test;
using Events = std::vector<std::string>;

namespace
{
// Each test starts from a cleared fake bus, so discovery sees only the devices the test sets up.
class DeviceList : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // FakeBus::get() returns one shared object, so events and devices left by earlier tests
        // must be cleared here.
        bus.reset();
        addImages ({ { "flash.bin", "Firmware", 1, 0x10000, 0x100 } });
    }

    // Renders the list as "id:text" entries, for example "1:Only", so item ids and texts are
    // compared together.
    juce::StringArray items() const
    {
        juce::StringArray texts;
        for (int i = 0; i < dialog->deviceList->getNumItems(); ++i)
            texts.add (juce::String (dialog->deviceList->getItemId (i)) + ":" + dialog->deviceList->getItemText (i));
        return texts;
    }

    // Keeps only the state queries from the bus log, such as "dev2 state 1 param 0".
    Events stateEvents() const
    {
        Events states;
        for (auto& event : bus.events())
            if (event.find (" state ") != std::string::npos)
                states.push_back (event);
        return states;
    }

    FakeBus& bus = FakeBus::get();
};

struct ListCase
{
    const char* what;
    bool service, enumerator;
    std::vector<FakeDeviceSetup> devices;
    juce::StringArray items;
    juce::String nothingSelectedText;
    int selectedId;
    bool startEnabled;
    Events states;
};

// A device that is enumerated but reports no programmer, and so is not listed.
FakeDeviceSetup withoutProgrammer()
{
    FakeDeviceSetup setup;
    setup.hasProgrammer = false;
    return setup;
}

FakeDeviceSetup named (const char* product)
{
    FakeDeviceSetup setup;
    setup.productName = std::string (product);
    return setup;
}

// Each case covers one way a refresh ends: no service, no enumerator, nothing found, one device or
// several. The single default device in the first two cases is never reached, because discovery
// stops earlier.
TEST_F (DeviceList, EveryRefreshEndsInOneOfTheListStates)
{
    const std::vector<ListCase> cases = {
        { "no service", false, true, { {} }, {}, "<RPC not initialized>", 0, false, {} },
        { "no enumerator", true, false, { {} }, {}, "<No Device>", 0, false, {} },
        { "nothing found", true, true, {}, {}, "No compatible Device", 0, false, {} },
        { "no programmer", true, true, { withoutProgrammer() }, {}, "No compatible Device", 0, false, {} },
        { "one device", true, true, { withoutProgrammer(), named ("Only") }, { "1:Only" }, "", 1, true,
          { "dev2 state 1 param 0" } },
        { "three devices", true, true, { named ("A"), named ("B"), named ("C") }, { "1:A", "2:B", "3:C" },
          "<Select a Device>", 0, false, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Destroying the dialog first lets its releases reach the bus before the reset, so each
        // case starts with no live objects and an empty log.
        dialog.reset();
        bus.reset();
        bus.serviceAvailable = c.service;
        bus.enumeratorAvailable = c.enumerator;
        bus.devices = c.devices;

        makeDialog();

        EXPECT_EQ (items(), c.items);
        // The nothing-selected text is compared only when no item is selected, because only then
        // is it what the list shows.
        if (c.selectedId == 0)
        {
            EXPECT_EQ (dialog->deviceList->getTextWhenNothingSelected(), c.nothingSelectedText);
        }
        EXPECT_EQ (dialog->deviceList->getSelectedId(), c.selectedId);
        EXPECT_EQ (dialog->selected != nullptr, c.selectedId != 0);
        EXPECT_EQ (dialog->startButton->isEnabled(), c.startEnabled);
        EXPECT_EQ (stateEvents(), c.states);
        // No refresh outcome may raise a modal box.
        EXPECT_TRUE (boxes.empty());
    }
}

// A refresh without the service keeps no RPC object, so the next refresh creates one again (two
// createRpc events). Once it is created, a further refresh reuses it.
TEST_F (DeviceList, NoServiceIsAskedForAgainAtTheNextRefresh)
{
    bus.serviceAvailable = false;
    makeDialog();
    bus.serviceAvailable = true;
    bus.devices = { named ("Later") };

    dialog->RefreshDevice();

    EXPECT_EQ (bus.eventsMatching ("createRpc").size(), 2u);
    EXPECT_EQ (items(), juce::StringArray ("1:Later"));
    dialog->RefreshDevice();
    EXPECT_EQ (bus.eventsMatching ("createRpc").size(), 2u);
}

// With several devices nothing is selected, so no state query happens until the user chooses. Id 2
// maps to programmers.items[1], because ids are index + 1. Choosing the same id again does not
// query again.
TEST_F (DeviceList, ChoosingADeviceChecksItOnce)
{
    bus.devices = { named ("A"), named ("B"), named ("C") };
    makeDialog();
    EXPECT_TRUE (bus.eventsMatching ("dev2 state").empty());

    dialog->deviceList->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog->selected, &dialog->programmers.items[1]);
    EXPECT_EQ (bus.eventsMatching ("dev2 state"), Events { "dev2 state 1 param 0" });
    EXPECT_TRUE (dialog->startButton->isEnabled());

    dialog->deviceList->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (bus.eventsMatching ("dev2 state").size(), 1u);
    EXPECT_TRUE (bus.eventsMatching ("dev1 state").empty());
}

// Text falls back from product name to manufacturer name to "VID:xxxx PID:xxxx" with four
// uppercase hex digits, so 0x0abc becomes "0ABC" and 0x00ef becomes "00EF". The byte 0xe4 in the
// product name must become character 0xe4, not part of a multi-byte sequence.
TEST_F (DeviceList, ItemTextFallsBackFromProductToManufacturerToIds)
{
    FakeDeviceSetup manufacturerOnly;
    manufacturerOnly.productName.reset();
    manufacturerOnly.manufacturerName = std::string ("Maker");

    FakeDeviceSetup idsOnly;
    idsOnly.productName.reset();
    idsOnly.manufacturerName.reset();
    idsOnly.vendorID = 0x0abc;
    idsOnly.productID = 0x00ef;

    FakeDeviceSetup latin1;
    latin1.productName = std::string ("Ger\xe4t");

    bus.devices = { named ("Product"), manufacturerOnly, idsOnly, latin1 };
    makeDialog();

    const juce::String latin1Text = juce::String ("4:Ger") + juce::String::charToString (0xe4) + "t";
    juce::StringArray expected { "1:Product", "2:Maker", "3:VID:0ABC PID:00EF" };
    expected.add (latin1Text);
    EXPECT_EQ (items(), expected);
}

// A device whose probe gets no reply word skips the 0F01 command but still asks for its programmer
// and is still listed.
TEST_F (DeviceList, ProbeSendsTheCommandListOnlyAfterAWordOfReply)
{
    FakeDeviceSetup silent = named ("Silent");
    silent.probeReplyWords = 0;
    bus.devices = { named ("Talkative"), silent };
    makeDialog();

    EXPECT_EQ (bus.eventsMatching ("dev1 "), (Events { "dev1 0F00", "dev1 0F01", "dev1 getProgrammer" }));
    EXPECT_EQ (bus.eventsMatching ("dev2 "), (Events { "dev2 0F00", "dev2 getProgrammer" }));
    EXPECT_EQ (items(), juce::StringArray ({ "1:Talkative", "2:Silent" }));
}

// Capacity starts at 8 and doubles when it fills: 9 devices need 16 and 17 need 32. The ids stay
// 1..count, so the last item's id equals the count.
TEST_F (DeviceList, ListGrowsInDoublingSteps)
{
    const struct { int devices, capacity; } cases[] = { { 1, 8 }, { 8, 8 }, { 9, 16 }, { 16, 16 }, { 17, 32 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.devices);
        dialog.reset();
        bus.reset();
        bus.devices.assign ((size_t) c.devices, FakeDeviceSetup {});
        makeDialog();

        EXPECT_EQ (dialog->programmers.count, c.devices);
        EXPECT_EQ (dialog->programmers.capacity, c.capacity);
        EXPECT_EQ (dialog->deviceList->getNumItems(), c.devices);
        EXPECT_EQ (dialog->deviceList->getItemId (c.devices - 1), c.devices);
    }
}

// Discovery releases the programmer-less device 1 at once. A later refresh releases the old pairs
// from last to first, each device before its programmer, and then the old enumerator. It also
// clears the selection and the USB thread's range and disables Start.
TEST_F (DeviceList, RefreshReleasesThePreviousPairsLastFirstDeviceBeforeProgrammer)
{
    bus.devices = { withoutProgrammer(), named ("A"), named ("B") };
    makeDialog();
    EXPECT_EQ (bus.eventsMatching ("release"), Events { "release dev1" });

    dialog->deviceList->setSelectedId (1, juce::sendNotificationSync);
    bus.clearEvents();
    bus.devices = {};
    dialog->RefreshDevice();

    EXPECT_EQ (bus.eventsMatching ("release"),
               (Events { "release dev3", "release prog3", "release dev2", "release prog2", "release enum" }));
    EXPECT_EQ (dialog->selected, nullptr);
    EXPECT_EQ (dialog->usbThread.range, nullptr);
    EXPECT_FALSE (dialog->startButton->isEnabled());
    EXPECT_EQ (bus.liveObjects(), 2);   // the service and the new enumerator
}

// Destroying the dialog releases the pairs last first, then the enumerator, and the RPC service at
// the very end, leaving no live objects.
TEST_F (DeviceList, TeardownReleasesEverythingAndTheServiceLast)
{
    bus.devices = { named ("A"), named ("B") };
    makeDialog();
    bus.clearEvents();

    dialog.reset();

    EXPECT_EQ (bus.events(), (Events { "release dev2", "release prog2", "release dev1", "release prog1",
                                       "release enum", "release rpc" }));
    EXPECT_EQ (bus.liveObjects(), 0);
}
} // namespace
