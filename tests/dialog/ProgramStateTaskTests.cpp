// Program states the device reports unfinished: the modal window that waits for them.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace kavra::test;
using Events = std::vector<std::string>;

namespace
{
// Every recorded box that waits on the device is compared against this title.
const juce::String waitTitle ("Waiting for operation to complete...");

// SetUp resets the fake bus so that no devices, scripted replies or recorded events carry over
// from an earlier test. Each test builds its own dialog through send or makeDialog.
class StateTask : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FakeBus::get().reset();
    }

    // One device; the check's state 1 is answered "nothing to report", then the script follows.
    bool send (std::vector<FakeStateReply> script, uint32_t& param)
    {
        // The first scripted reply is used up by the check that runs while the dialog is being
        // built. The script's own replies only start with sendProgramState.
        FakeDeviceSetup device;
        device.stateReplies = { stateNothingToReport() };
        device.stateReplies.insert (device.stateReplies.end(), script.begin(), script.end());
        FakeBus::get().devices = { device };
        makeDialog();
        // Events from construction are cleared here. Each expectation then sees only the traffic
        // of sendProgramState: its send, then one poll per later reply.
        FakeBus::get().clearEvents();

        // The answerer records every box opened while it lives, so the boxes must be copied out
        // before it goes out of scope.
        ModalAnswerer answerer ({}, 2);
        // The return value says whether the state was accepted. The parameter is filled from the
        // device's reply.
        const bool ok = dialog->sendProgramState (KavraRpc::KavraProgrammer::AllFilesDone, param);
        boxes = answerer.boxes();
        return ok;
    }

    // Builds count identical expected events. For example, polls (1, 0x1234) gives one entry,
    // "dev1 state 5 param 4660", because std::to_string writes decimal.
    static Events polls (int count, uint32_t param)
    {
        return Events ((size_t) count, "dev1 state 5 param " + std::to_string (param));
    }
};

TEST_F (StateTask, NothingToReportOpensNoWindowAndKeepsTheParameter)
{
    uint32_t param = 0x1234;
    // With nothing to report, the call succeeds with a single event and leaves the caller's
    // parameter as it was.
    EXPECT_TRUE (send ({ stateNothingToReport() }, param));
    EXPECT_EQ (param, 0x1234u);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (FakeBus::get().events(), polls (1, 0x1234));
}

TEST_F (StateTask, FinishedFirstReplyHandsBackItsParameter)
{
    uint32_t param = 0;
    // A first argument of 0xFFFF marks the state as finished at once, so no window opens and the
    // reply's 7 is handed back.
    EXPECT_TRUE (send ({ stateReply (0xFFFF, 0, 7) }, param));
    EXPECT_EQ (param, 7u);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (StateTask, UnfinishedReplyWaitsUntilTheDeviceIsDone)
{
    uint32_t param = 0;
    // Trace of the four replies and the four events. The send goes with param 0. Polls echo 1,
    // then 2. The empty reply changes nothing, so the next poll echoes 2 again. The 0xFFFF reply
    // then ends the wait. The first argument is shown as a fraction: 30 becomes 0.3 and 60 becomes
    // 0.6.
    EXPECT_TRUE (send ({ stateReply (30, 60, 1, "Erasing"),
                         stateReply (60, 60, 2),
                         stateNothingToReport(),
                         stateReply (0xFFFF, 0, 3) },
                       param));

    EXPECT_EQ (param, 1u);   // the first reply's, whatever came later
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, waitTitle);
    EXPECT_TRUE (boxes[0].buttons.isEmpty());
    EXPECT_EQ (boxes[0].texts, juce::StringArray ("Erasing"));   // kept across empty messages
    ASSERT_FALSE (boxes[0].progress.empty());
    // The box's progress is recorded as a list of values. 0.3 only has to appear somewhere in it,
    // while the last value must be the final 0.6.
    EXPECT_NE (std::find (boxes[0].progress.begin(), boxes[0].progress.end(), 0.3), boxes[0].progress.end());
    EXPECT_DOUBLE_EQ (boxes[0].progress.back(), 0.6);
    // Once the wait ends, the window has closed and no modal box is left open.
    EXPECT_EQ (findModalBox(), nullptr);
    // The poll sends the record back as the device last left it.
    EXPECT_EQ (FakeBus::get().events(),
               (Events { "dev1 state 5 param 0", "dev1 state 5 param 1", "dev1 state 5 param 2",
                         "dev1 state 5 param 2" }));
}

// Only 0xFFFF ends the wait: a device may count its progress past 100 while it works on.
TEST_F (StateTask, ProgressOfAHundredOrMoreIsStillBusy)
{
    for (const uint16_t progress : { 100, 101, 0xFFFE })
    {
        SCOPED_TRACE (progress);
        // The previous iteration's dialog is dropped before send builds a new one.
        dialog.reset();
        uint32_t param = 0;
        EXPECT_TRUE (send ({ stateReply (progress, 0, 1), stateReply (progress, 0, 2), stateReply (0xFFFF, 0, 3) },
                           param));
        EXPECT_EQ (param, 1u);
        EXPECT_EQ (boxes.size(), 1u);
        // Exactly three events prove that the wait ended at the 0xFFFF reply and not at a progress
        // of 100 or more.
        EXPECT_EQ (FakeBus::get().events(),
                   (Events { "dev1 state 5 param 0", "dev1 state 5 param 1", "dev1 state 5 param 2" }));
    }
}

TEST_F (StateTask, FailingPollClosesTheWindow)
{
    uint32_t param = 0;
    // The refused poll ends the wait. The parameter still holds 9 from the first reply, and there
    // are two events: the send and the failed poll.
    EXPECT_TRUE (send ({ stateReply (40, 20, 9, "Busy"), stateRefused() }, param));
    EXPECT_EQ (param, 9u);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].text, "Busy");
    EXPECT_EQ (findModalBox(), nullptr);
    EXPECT_EQ (FakeBus::get().events().size(), 2u);
}

TEST_F (StateTask, RefusedStateOpensNothing)
{
    uint32_t param = 5;
    // If the state itself is refused, the call fails, no window opens and the parameter keeps its
    // 5.
    EXPECT_FALSE (send ({ stateRefused() }, param));
    EXPECT_EQ (param, 5u);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (StateTask, FullMessageShowsAllSixtyFourCharacters)
{
    // Together with "overflow" the message is 72 characters long. The box must show exactly the
    // first 64.
    const std::string full (64, 'm');
    uint32_t param = 0;
    send ({ stateReply (10, 0, 0, full + "overflow"), stateReply (0xFFFF) }, param);

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].text, juce::String (full));
}

TEST_F (StateTask, NoSelectedDeviceSendsNothing)
{
    // No device is placed on the bus here, so the dialog has none selected.
    makeDialog();
    FakeBus::get().clearEvents();
    uint32_t param = 3;

    EXPECT_FALSE (dialog->sendProgramState (KavraRpc::KavraProgrammer::ProgrammingStart, param));
    EXPECT_EQ (param, 3u);
    EXPECT_TRUE (FakeBus::get().events().empty());
}

// A quit while the window waits must end the wait: the program then tears down normally,
// stopping the polls before the device goes.
TEST (StateTaskQuit, QuitDuringTheWaitLetsTheDialogTearDown)
{
    // The threadsafe style runs the death test in a fresh run of the test binary, so the child
    // starts its GUI and threads from scratch.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Inside the child, a detached watchdog exits with code 3 after ten seconds so that a hung
    // wait fails instead of blocking. The 100000 busy replies keep the window waiting. After 300
    // the timer stops the dispatch loop, which stands in for the quit. The child exits with 0 only
    // if the bus has no live objects left and more than three state events were sent, meaning
    // polling did happen.
    EXPECT_EXIT (
        {
            std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (10)); std::_Exit (3); }).detach();
            ensureGui();
            auto& bus = FakeBus::get();
            bus.reset();
            FakeDeviceSetup device;
            device.stateReplies.assign (100000, stateReply (50, 10));
            bus.devices = { device };
            QelZip zip;
            juce::ApplicationProperties properties;

            juce::Timer::callAfterDelay (300, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            auto dialog = std::make_unique<ProgramDialog> (zip, properties);
            dialog.reset();
            // No static destructors: JUCE's timer thread still runs and uses its statics.
            std::_Exit (bus.liveObjects() == 0 && bus.eventsMatching ("dev1 state").size() > 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
} // namespace
