#include "tests/support/ModalBoxes.h"
#include "tests/worker/ProgrammingFixture.h"

#include <gmock/gmock.h>

#include <atomic>

using namespace kavra::test;
using ::testing::ElementsAre;

namespace
{
const PollReply busy { true, 50, 10, 0, false };

// Where the first image's run is when Cancel is pressed.
struct CancelPoint
{
    enum Moment { inRequest, inTheSleepAfterIt, afterTheWorkerReturned };

    const char* name;
    const char* request;        // the first request of this kind holds the worker until Cancel is pressed
    Moment moment;
    std::vector<PollReply> finalizeReplies;
    std::vector<PollReply> verifyReplies;
    int rowState;               // the first image's row afterwards; -1: either, the race is the user's
};

std::ostream& operator<< (std::ostream& out, const CancelPoint& c) { return out << c.name; }

const PollReply slowVerify { true, 50, 300, 0, false };

const CancelPoint cancelPoints[] = {
    { "beforeABlock", "begin", CancelPoint::inRequest, {}, {}, 5 },
    { "duringABlock", "block", CancelPoint::inRequest, {}, {}, 5 },
    { "duringEnd", "end", CancelPoint::inRequest, {}, {}, 4 },
    { "duringDone", "done", CancelPoint::inRequest, {}, {}, 4 },
    { "duringABusyFinalizePoll", "finalize", CancelPoint::inRequest, { busy }, {}, 5 },
    { "onAFinishedFinalizeReply", "finalize", CancelPoint::inRequest, {}, {}, 4 },
    { "duringVerify", "verify", CancelPoint::inRequest, {}, {}, 4 },
    { "duringTheLastPollSleep", "verify", CancelPoint::inTheSleepAfterIt, {}, { slowVerify }, -1 },
    { "betweenExitAndDoneMessage", "verify", CancelPoint::afterTheWorkerReturned, {}, {}, 4 },
};

class Cancel : public ProgrammingFixture, public ::testing::WithParamInterface<CancelPoint> {};

TEST_P (Cancel, EndsTheRunInTheFailureBranch)
{
    const auto& c = GetParam();
    DeviceSetup setup;
    setup.ranges = { { 0x10000, 0x20000, 1 }, { 0x20000, 0x30000, 1 } };
    setup.finalizeReplies = c.finalizeReplies;
    setup.verifyReplies = c.verifyReplies;

    std::atomic<bool> reached { false }, released { false };
    accept = [this, &c, &reached, &released] (const std::string& request)
    {
        if (request.rfind (c.request, 0) == 0 && ! reached.exchange (true))
            while (! dialog->usbThread.threadShouldExit() && ! released)
                juce::Thread::sleep (1);

        return true;
    };
    open ({ storedImage (image (64 * 1024), 0x10000), storedImage (image (100, 2), 0x20000) }, setup);
    ModalAnswerer answer;

    dialog->startButton->triggerClick();
    pump (10);
    ASSERT_EQ (dialog->startButton->getButtonText(), "Cancel Programming");
    ASSERT_TRUE (runUntil ([&] { return reached.load(); }));

    // From here the message loop must not run, or the done message would be handled before Cancel.
    if (c.moment == CancelPoint::inTheSleepAfterIt)
    {
        released = true;
        juce::Thread::sleep (50);
    }
    else if (c.moment == CancelPoint::afterTheWorkerReturned)
    {
        released = true;

        while (dialog->usbThread.isThreadRunning())
            juce::Thread::sleep (1);
    }

    dialog->buttonClicked (dialog->startButton.get());
    EXPECT_EQ (dialog->startButton->getButtonText(), "Start Programming");
    EXPECT_FALSE (dialog->refreshButton->isVisible());
    EXPECT_FALSE (dialog->deviceList->isEnabled());

    // Ignored while the run's done message is pending: both would free the worker's range.
    dialog->buttonClicked (dialog->refreshButton.get());
    dialog->comboBoxChanged (dialog->deviceList.get());
    EXPECT_THAT (bus.requestsStartingWith ("state 1"), ElementsAre ("state 1 0"));

    ASSERT_TRUE (waitForRequest ("state 4"));
    pump (100);

    EXPECT_THAT (bus.requestsStartingWith ("state"), ElementsAre ("state 1 0", "state 2 0", "state 3 10000", "state 4 10000"));
    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    EXPECT_TRUE (dialog->startButton->isVisible());
    EXPECT_TRUE (dialog->refreshButton->isVisible());
    EXPECT_TRUE (dialog->deviceList->isEnabled());
    EXPECT_FALSE (dialog->commentBox->isVisible());   // no error text to show
    EXPECT_TRUE (answer.boxes().empty());   // no restart question, no success text
    EXPECT_FALSE (dialog->usbThread.isThreadRunning());

    if (c.rowState >= 0)
    {
        EXPECT_EQ (zip.files[0].progressState, (uint32_t) c.rowState);
    }

    EXPECT_EQ (zip.files[1].progressState, 0u);

    // The run is over: Refresh works again, and a retry programs both images.
    dialog->refreshButton->triggerClick();
    pump (20);
    EXPECT_THAT (bus.requestsStartingWith ("state 1"), ElementsAre ("state 1 0", "state 1 0"));

    accept = nullptr;
    dialog->startButton->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! dialog->startButton->isVisible(); }, 20000));
    EXPECT_EQ (dialog->commentBox->getText(), "Programming done! Please restart device");
    EXPECT_THAT (bus.requestsStartingWith ("state 3"), ElementsAre ("state 3 10000", "state 3 10000", "state 3 20000"));
}

INSTANTIATE_TEST_SUITE_P (Chain, Cancel, ::testing::ValuesIn (cancelPoints),
                          [] (const auto& info) { return std::string (info.param.name); });

// Presses Cancel once a progress window is up: the click a modal loop lets through.
class CancelInModalLoop : private juce::Timer
{
public:
    explicit CancelInModalLoop (ProgramDialog& d) : dialog (d) { startTimer (5); }
    ~CancelInModalLoop() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (findModalBox() == nullptr)
            return;

        stopTimer();
        dialog.buttonClicked (dialog.startButton.get());
    }

    ProgramDialog& dialog;
};

// Cancel while the next image's state 3 is still being reported: that image never starts.
TEST_F (Cancel, WhileTheNextImageStartsNoWorkerRuns)
{
    DeviceSetup setup;
    setup.ranges = { { 0x10000, 0x20000, 1 }, { 0x20000, 0x30000, 1 } };
    setup.stateReplies[3] = { { true, 0xFFFF, 0, 0, false }, { true, 50, 20, 0, false }, { true, 0xFFFF, 0, 0, false } };
    open ({ storedImage (image (100), 0x10000), storedImage (image (100, 2), 0x20000) }, setup);

    dialog->startButton->triggerClick();
    CancelInModalLoop cancel (*dialog);
    ASSERT_TRUE (runUntil ([&] { return dialog->startButton->getButtonText() == "Retry Programming"; }, 10000));
    pump (50);

    EXPECT_THAT (bus.requestsStartingWith ("begin"), ElementsAre ("begin 10000"));
    EXPECT_EQ (zip.files[1].progressState, 0u);
    EXPECT_TRUE (dialog->refreshButton->isVisible());
    EXPECT_FALSE (dialog->usbThread.isThreadRunning());
}
} // namespace
