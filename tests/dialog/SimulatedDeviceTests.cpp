// Discovery and the range check against simulated devices behind the IOKit stand-in.

#include "DialogFixture.h"
#include "usbsim/SimDevice.h"

using namespace kavra::test;

namespace
{
// The simulated bus is cleared before each test and again after the fixture's own teardown, so
// devices never carry over from one test to the next.
class SimulatedDevices : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        usbsim::Bus::instance().clear();
    }

    void TearDown() override
    {
        DialogFixture::TearDown();
        usbsim::Bus::instance().clear();
    }

    // The product string goes into string slot 2. In these tests the device list shows that text.
    static usbsim::DeviceConfig device (std::u16string product, std::vector<usbsim::RangeConfig> ranges)
    {
        usbsim::DeviceConfig config;
        config.strings[2] = product;
        config.rpc.ranges = std::move (ranges);
        return config;
    }

    // Gives the command words in the order the device received them, for comparison with an
    // expected sequence.
    static std::vector<uint16_t> commands (const usbsim::Device& d)
    {
        std::vector<uint16_t> result;
        for (auto& entry : d.journal())
            result.push_back (entry.command);
        return result;
    }
};

// Two ranges shared by every test here. Images of kind 1 at 0x10000 and kind 2 at 0x20000 fit
// them.
const std::vector<usbsim::RangeConfig> flashAndSounds = { { 1, 2, 1, "Flash" }, { 2, 4, 2, "Sounds" } };

TEST_F (SimulatedDevices, OneDeviceIsSelectedCheckedAndItsImagesOrdered)
{
    // The images are given in reverse order. A passing check sorts flash before sounds.
    addImages ({ { "sounds.bin", "Sounds", 2, 0x20000, 0x100 }, { "flash.bin", "Firmware", 1, 0x10000, 0x100 } });
    auto sim = usbsim::Bus::instance().add (device (u"KAVRA Sim", flashAndSounds));
    makeDialog();

    EXPECT_TRUE (boxes.empty());
    ASSERT_EQ (dialog->deviceList->getNumItems(), 1);
    EXPECT_EQ (dialog->deviceList->getItemText (0), "KAVRA Sim");
    EXPECT_EQ (dialog->deviceList->getSelectedId(), 1);
    EXPECT_TRUE (dialog->startButton->isEnabled());
    EXPECT_EQ (imageNames(), juce::StringArray ({ "flash.bin", "sounds.bin" }));
    // The dialog's probe, getProgrammer's own command list and info, then "device selected".
    EXPECT_EQ (commands (*sim), (std::vector<uint16_t> { 0x0F00, 0x0F01, 0x0F01, 0x1000, 0x1007 }));
    // Selecting the single device sends exactly one program state, state 1.
    EXPECT_EQ (sim->programStates(), std::vector<int> { 1 });
}

TEST_F (SimulatedDevices, EmptyProbeReplyGetsNoCommandListFromTheDialog)
{
    auto config = device (u"Quiet", flashAndSounds);
    // With a probe reply of no data words, the dialog asks for no command list. The journal drops
    // from five commands to four, losing one 0x0F01.
    config.rpc.probeDataWords = 0;
    auto sim = usbsim::Bus::instance().add (config);
    makeDialog();

    EXPECT_EQ (commands (*sim), (std::vector<uint16_t> { 0x0F00, 0x0F01, 0x1000, 0x1007 }));
    EXPECT_EQ (dialog->deviceList->getItemText (0), "Quiet");
}

TEST_F (SimulatedDevices, NineDevicesAreListedAndNoneChosen)
{
    std::vector<std::shared_ptr<usbsim::Device>> sims;
    for (int i = 1; i <= 9; ++i)
        sims.push_back (usbsim::Bus::instance().add (device (u"Unit " + std::u16string (1, (char16_t) (u'0' + i)), flashAndSounds)));
    makeDialog();

    ASSERT_EQ (dialog->deviceList->getNumItems(), 9);
    EXPECT_EQ (dialog->programmers.capacity, 16);
    EXPECT_EQ (dialog->deviceList->getItemText (8), "Unit 9");
    EXPECT_EQ (dialog->deviceList->getItemId (8), 9);
    EXPECT_EQ (dialog->deviceList->getTextWhenNothingSelected(), "<Select a Device>");
    // With more than one device, none is chosen, so no device receives a program state until the
    // user selects one.
    for (auto& sim : sims)
        EXPECT_TRUE (sim->programStates().empty());

    // Selecting id 9 synchronously sends state 1 to the ninth device only.
    dialog->deviceList->setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (sims[8]->programStates(), std::vector<int> { 1 });
}

TEST_F (SimulatedDevices, DeviceThatFailsItsInfoIsNotListed)
{
    auto broken = device (u"Broken", flashAndSounds);
    broken.faults.badSignatureAt = 4;   // the reply to 0x1000
    // The broken device is dropped during discovery, which leaves "Good" as the only item.
    usbsim::Bus::instance().add (broken);
    usbsim::Bus::instance().add (device (u"Good", flashAndSounds));
    makeDialog();

    ASSERT_EQ (dialog->deviceList->getNumItems(), 1);
    EXPECT_EQ (dialog->deviceList->getItemText (0), "Good");
}

TEST_F (SimulatedDevices, MisfitsOfARealDeviceAreReported)
{
    // "big" needs 0x10001 words at 0x10000. No range has kind 7. Both misfits are reported in
    // image order.
    addImages ({ { "big.bin", "Big", 1, 0x10000, 0x20002 }, { "other.bin", "", 7, 0x20000, 2 } });
    usbsim::Bus::instance().add (device (u"Small", flashAndSounds));
    makeDialog();

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Incompatible Device");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes[0].text, "Big too large for target\nNo valid Range for other.bin (0007/00020000)");
    EXPECT_FALSE (dialog->startButton->isEnabled());
}

TEST_F (SimulatedDevices, UnfinishedDeviceSelectedStateWaitsInTheWindow)
{
    auto config = device (u"Slow", flashAndSounds);
    usbsim::PollReply busy;
    busy.progress = 40;
    // Each busy reply takes 30 before it answers, so the window is actually waiting when it is
    // recorded.
    busy.delayMs = 30;
    busy.message = "Preparing";
    usbsim::PollReply done;
    // The script for state 1 is two busy replies and a default reply, which ends the wait. In all,
    // state 1 is sent three times.
    config.rpc.programStateScripts[1] = { busy, busy, done };
    auto sim = usbsim::Bus::instance().add (config);
    makeDialog();

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Waiting for operation to complete...");
    // The box shows the message of the busy replies and, once the wait ends, has closed again.
    EXPECT_EQ (boxes[0].text, "Preparing");
    EXPECT_EQ (sim->programStates(), (std::vector<int> { 1, 1, 1 }));
    EXPECT_EQ (findModalBox(), nullptr);
}
} // namespace
