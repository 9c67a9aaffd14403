/*
 * Tests a dialog run across several images against the fixture's scripted bus. They check the
 * state requests the dialog sends, in order, and how each run ends: restart and success boxes,
 * light-green or red comment text, Retry, and the visibility of the buttons. The Chain fixture
 * opens packages whose order differs from their range order and waits until the worker thread has
 * stopped and the start button no longer reads Cancel Programming. Completion is parameterised
 * over state 5 and state 6 replies and restart answers. The other tests cover refused start
 * states, cancelling mid-block, a damaged block, retry, an image that cannot start, a failed
 * device, and the Refresh and Welcome buttons.
 */
#include "tests/support/ModalBoxes.h"
#include "tests/worker/ProgrammingFixture.h"

#include <gmock/gmock.h>

using namespace kavra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace
{
// The two replies differ only in their last field; tests pass rejected where the device must
// refuse a step and finished where it accepts.
const PollReply rejected { true, 0xFFFF, 0, 0, true };
const PollReply finished { true, 0xFFFF, 0, 0, false };

DeviceSetup threeRanges()
{
    DeviceSetup setup;
    // The third range carries 2 in its last field, matching the rangeKind that openThree gives the
    // image placed at 0x30000.
    setup.ranges = { { 0x10000, 0x20000, 1 }, { 0x20000, 0x30000, 1 }, { 0x30000, 0x40000, 2 } };
    return setup;
}

class Chain : public ProgrammingFixture
{
protected:
    // Three images whose package order differs from their range order.
    void openThree (DeviceSetup setup = threeRanges())
    {
        auto third = storedImage (image (3000, 3), 0x30000);
        third.rangeKind = 2;
        // The package lists the 0x30000 image first and mixes stored and compressed entries, yet
        // the expected state 3 parameters run 10000, 20000, 30000.
        open ({ third, storedImage (image (5000, 1), 0x10000), compressedImage (image (7000, 2), 0x20000) }, setup);
        ASSERT_TRUE (dialog->startButton->isEnabled());
    }

    void clickStart() { click (*dialog->startButton); }

    void click (juce::Button& button)
    {
        button.triggerClick();
        pump (20);
    }

    // Waits until the dialog has left the programming state.
    bool waitForEnd()
    {
        // A successful run hides the start button, while a failed or cancelled one leaves it
        // showing text other than Cancel Programming; both also require the worker thread to have
        // stopped.
        return runUntil ([this]
                         {
                             return ! dialog->usbThread.isThreadRunning()
                                    && (! dialog->startButton->isVisible()
                                        || dialog->startButton->getButtonText() != "Cancel Programming");
                         }, 30000);
    }

    std::vector<std::string> states() const { return bus.requestsStartingWith ("state"); }
};

TEST_F (Chain, ThreeImagesReportEveryStateWithTheirRangeStarts)
{
    auto setup = threeRanges();
    // A finished state 6 reply whose last field is 1 makes the dialog ask the restart question,
    // and answering OK adds state 7, as the Completion cases also show.
    setup.stateReplies[6] = { { true, 0xFFFF, 0, 1 } };
    openThree (setup);
    dialog->appTitle = "Kavra Title";
    dialog->successText = "All images are in.";
    // The first OK answers the restart question and the second dismisses the box showing
    // successText.
    ModalAnswerer answer ({ "OK", "OK" });

    clickStart();
    ASSERT_TRUE (waitForEnd());
    pump (50);

    // States 1 and 2 come once, then a 3/4 pair per image carrying its load address in hex, and
    // finally 5, 6 and 7.
    EXPECT_THAT (states(), ElementsAre ("state 1 0", "state 2 0", "state 3 10000", "state 4 10000", "state 3 20000",
                                        "state 4 20000", "state 3 30000", "state 4 30000", "state 5 0", "state 6 0",
                                        "state 7 0"));
    ASSERT_EQ (answer.boxes().size(), 2u);
    EXPECT_EQ (answer.boxes()[0].title, "Programming completed successfully");
    EXPECT_EQ (answer.boxes()[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (answer.boxes()[0].text, "Press OK to restart the device.");
    EXPECT_EQ (answer.boxes()[1].title, "Kavra Title");
    EXPECT_EQ (answer.boxes()[1].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (answer.boxes()[1].text, "All images are in.");
    EXPECT_EQ (dialog->commentBox->getText(), "Programming done!");
    EXPECT_EQ (dialog->commentBox->findColour (juce::TextEditor::textColourId), juce::Colours::lightgreen);
    EXPECT_FALSE (dialog->startButton->isVisible());
    EXPECT_FALSE (dialog->refreshButton->isVisible());
    EXPECT_FALSE (dialog->deviceList->isEnabled());

    // Row state 4 marks a finished image; the failure tests expect 5 for the failed image and 0
    // for images never started.
    for (uint32_t i = 0; i < zip.numFiles; ++i)
        EXPECT_EQ (zip.files[i].progressState, 4u) << i;
}

struct CompletionCase
{
    const char* name;
    std::map<int, std::vector<PollReply>> stateReplies;
    // When answer is set, the ModalAnswerer gets it first and then OK for a possible success box.
    const char* answer;                  // to the restart question; null: none asked
    const char* successText;
    // Compared only against the tail of all state requests, since states 1 to 4 are the same in
    // every case.
    std::vector<std::string> lastStates;
    const char* finalText;
};

std::ostream& operator<< (std::ostream& out, const CompletionCase& c) { return out << c.name; }

const CompletionCase completionCases[] = {
    { "nothingToReport_noQuestion", {}, nullptr, "", { "state 5 0", "state 6 0" },
      "Programming done! Please restart device" },
    { "restartAnsweredOK", { { 6, { { true, 0xFFFF, 0, 1 } } } }, "OK", "", { "state 5 0", "state 6 0", "state 7 0" },
      "Programming done! Please restart device" },
    { "restartAnsweredCancel", { { 6, { { true, 0xFFFF, 0, 1 } } } }, "Cancel", "Done.", { "state 5 0", "state 6 0" },
      "Programming done!" },
    { "state6Unfinished_questionFromFirstReply", { { 6, { { true, 50, 5, 1 }, { true, 0xFFFF, 0, 0 } } } }, "OK", "",
      { "state 5 0", "state 6 0", "state 6 1", "state 7 0" }, "Programming done! Please restart device" },
    { "state6FinishedWithParam0_noQuestion", { { 6, { { true, 0xFFFF, 0, 0 } } } }, nullptr, "Done.",
      { "state 5 0", "state 6 0" }, "Programming done!" },
    { "state5Refused_noState6", { { 5, { rejected } } }, nullptr, "", { "state 5 0" },
      "Programming done! Please restart device" },
};

class Completion : public Chain, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P (Completion, EndsInTheLightGreenText)
{
    const auto& c = GetParam();
    DeviceSetup setup;
    setup.stateReplies = c.stateReplies;
    open ({ storedImage (image (100)) }, setup);
    dialog->successText = c.successText;
    ModalAnswerer answer (c.answer != nullptr ? juce::StringArray { c.answer, "OK" } : juce::StringArray { "OK" });

    clickStart();
    ASSERT_TRUE (waitForEnd());
    pump (50);

    auto all = states();
    ASSERT_GE (all.size(), c.lastStates.size());
    // With one image, all holds at least states 1 to 4 before the tail compared here.
    EXPECT_THAT (std::vector<std::string> (all.end() - (long) c.lastStates.size(), all.end()), ElementsAreArray (c.lastStates));
    EXPECT_EQ (dialog->commentBox->getText(), c.finalText);
    EXPECT_TRUE (dialog->commentBox->isVisible());
    EXPECT_EQ (dialog->commentBox->findColour (juce::TextEditor::textColourId), juce::Colours::lightgreen);

    juce::StringArray expectedTitles;

    // Counts restart questions by title: exactly one when an answer is scripted, none otherwise.
    for (auto& box : answer.boxes())
        if (box.title == "Programming completed successfully")
            expectedTitles.add (box.title);

    EXPECT_EQ (expectedTitles.size(), c.answer != nullptr ? 1 : 0);
    // A success box is one showing successText with buttons and not the restart title; it must
    // appear exactly when successText is non-empty.
    const bool successBox = std::any_of (answer.boxes().begin(), answer.boxes().end(), [&] (auto& box)
    {
        return box.text == c.successText && ! box.buttons.isEmpty() && box.title != "Programming completed successfully";
    });
    EXPECT_EQ (successBox, juce::String (c.successText).isNotEmpty());
}

INSTANTIATE_TEST_SUITE_P (Chain, Completion, ::testing::ValuesIn (completionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Chain, RefusedStartStatesLeaveTheDialogReady)
{
    struct Case { int state; std::vector<std::string> states; };

    for (const auto& c : { Case { 2, { "state 1 0", "state 2 0" } },
                           Case { 3, { "state 1 0", "state 2 0", "state 3 10000" } } })
    {
        SCOPED_TRACE (c.state);
        // TearDown is called by hand so the previous iteration's dialog and worker are gone before
        // the next open; the archive is emptied for the same reason.
        TearDown();
        DeviceSetup setup;
        setup.stateReplies[c.state] = { rejected };
        zip.clear (true);
        open ({ storedImage (image (100)) }, setup);

        clickStart();
        pump (100);

        // A refusal at state 2 or 3 stops before any device request, and the button returns to
        // Start Program rather than Retry Programming.
        EXPECT_THAT (states(), ElementsAreArray (c.states));
        EXPECT_THAT (deviceRequests(), IsEmpty());
        EXPECT_EQ (dialog->startButton->getButtonText(), "Start Program");
        EXPECT_TRUE (dialog->refreshButton->isVisible());
        EXPECT_TRUE (dialog->deviceList->isEnabled());
    }
}

TEST_F (Chain, CancelDuringBlocksFailsTheImage)
{
    std::atomic<bool> inBlock { false };
    // Only the first block request is held, spinning until the worker is told to exit, so Cancel
    // lands in the middle of the image.
    accept = [this, &inBlock] (const std::string& request)
    {
        if (request.rfind ("block", 0) == 0 && ! inBlock.exchange (true))
            while (! dialog->usbThread.threadShouldExit())
                juce::Thread::sleep (1);

        return true;
    };
    open ({ storedImage (image (64 * 1024)) });

    clickStart();
    EXPECT_EQ (dialog->startButton->getButtonText(), "Cancel Programming");
    EXPECT_FALSE (dialog->refreshButton->isVisible());
    ASSERT_TRUE (runUntil ([&] { return inBlock.load(); }));

    // The handler is called directly rather than through triggerClick, so the button text can be
    // checked before any message is pumped.
    dialog->buttonClicked (dialog->startButton.get());
    EXPECT_EQ (dialog->startButton->getButtonText(), "Start Programming");
    EXPECT_FALSE (dialog->refreshButton->isVisible());   // back with the done message

    ASSERT_TRUE (waitForRequest ("state 4"));
    pump (20);
    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    // Row state 5 marks the image as failed; the device saw its begin and one block request before
    // the cancel.
    EXPECT_EQ (zip.files[0].progressState, 5u);
    EXPECT_THAT (deviceRequests(), ElementsAre ("begin 10000", "block 256 x8"));
    EXPECT_THAT (states(), ElementsAre ("state 1 0", "state 2 0", "state 3 10000", "state 4 10000"));
    EXPECT_TRUE (dialog->deviceList->isEnabled());
}

TEST_F (Chain, FailureShowsTheErrorTextInRed)
{
    auto damaged = compressedImage (image (4096));
    damaged.block = compressedBlock (damaged.bytes);
    damaged.block[4] ^= 1;   // expects another size than the entry's
    open ({ damaged });

    clickStart();
    ASSERT_TRUE (waitForEnd());

    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    EXPECT_TRUE (dialog->commentBox->isVisible());
    // A decompression error is shown in red, unlike the light-green completion text.
    EXPECT_EQ (dialog->commentBox->getText(), "Error decompressing block");
    EXPECT_EQ (dialog->commentBox->findColour (juce::TextEditor::textColourId), juce::Colours::red);
    EXPECT_TRUE (dialog->refreshButton->isVisible());
    EXPECT_TRUE (dialog->deviceList->isEnabled());
    // The failed image still gets its state 4 report.
    EXPECT_EQ (states().back(), "state 4 10000");
}

TEST_F (Chain, RetryStartsAgainFromTheFirstImage)
{
    auto setup = threeRanges();
    // The first verify reply passes the first image and the second fails the second image; the
    // third image is never reached.
    setup.verifyReplies = { finished, rejected };   // the second image's verify fails once
    openThree (setup);

    clickStart();
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    EXPECT_FALSE (dialog->commentBox->isVisible());   // no error text to show
    EXPECT_EQ (zip.files[0].progressState, 4u);
    EXPECT_EQ (zip.files[1].progressState, 5u);
    EXPECT_EQ (zip.files[2].progressState, 0u);

    // Only verifyReplies is dropped from the same setup; reset also clears the recorded requests,
    // so states() shows just the retry.
    auto healthy = bus.setup;
    healthy.verifyReplies.clear();
    bus.reset (healthy);
    clickStart();
    ASSERT_TRUE (waitForEnd());

    // The retry starts at state 2, with no new state 1, and programs all three images again from
    // the first.
    EXPECT_THAT (states(), ElementsAre ("state 2 0", "state 3 10000", "state 4 10000", "state 3 20000", "state 4 20000",
                                        "state 3 30000", "state 4 30000", "state 5 0", "state 6 0"));
}

// After a good image, a next image that cannot be started must not end in "Programming done!".
TEST_F (Chain, NextImageThatCannotStartIsAFailure)
{
    struct Case { const char* name; bool noRange; };

    for (const auto& c : { Case { "state 3 refused", false }, Case { "no range", true } })
    {
        SCOPED_TRACE (c.name);
        TearDown();
        zip.clear (true);
        auto setup = threeRanges();

        // The first image's state 3 is accepted and the second's refused.
        if (! c.noRange)
            setup.stateReplies[3] = { finished, rejected };

        openThree (setup);

        if (c.noRange)
            zip.files[1].rangeIndex = 7;

        clickStart();
        ASSERT_TRUE (waitForEnd());

        EXPECT_TRUE (dialog->startButton->isVisible());
        EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
        EXPECT_TRUE (dialog->refreshButton->isVisible());
        EXPECT_TRUE (dialog->deviceList->isEnabled());
        EXPECT_NE (dialog->commentBox->getText(), "Programming done! Please restart device");
        // Neither a state 5 nor a getRange request may follow a chain that broke after a good
        // image.
        EXPECT_THAT (bus.requestsStartingWith ("state 5"), IsEmpty());
        EXPECT_THAT (bus.requestsStartingWith ("getRange"), IsEmpty());
        EXPECT_EQ (zip.files[0].progressState, 4u);
        // The image that could not start keeps row state 0 and is not marked as failed.
        EXPECT_EQ (zip.files[1].progressState, 0u);
    }
}

TEST_F (Chain, StartWithAFailedDeviceDoesNothing)
{
    open ({ storedImage (image (100)) });
    // From here every request is refused, so sending DeviceSelected puts the bus into its failed
    // state.
    accept = [] (const std::string&) { return false; };
    uint32_t param = 0;
    dialog->sendProgramState (KavraRpc::KavraProgrammer::DeviceSelected, param);   // fails the device
    ASSERT_TRUE (bus.hasFailed());
    const auto before = bus.requests().size();

    clickStart();

    // Start sends nothing to a failed device and leaves the button's text unchanged.
    EXPECT_EQ (bus.requests().size(), before);
    EXPECT_EQ (dialog->startButton->getButtonText(), "Start Program");
}

TEST_F (Chain, RefreshAndWelcomeButtons)
{
    open ({ storedImage (image (100)) });
    dialog->appTitle = "Kavra Title";
    dialog->welcomeText = "Welcome!";

    click (*dialog->refreshButton);
    // Refresh repeats state 1 0 after the one sent when the dialog opened.
    EXPECT_THAT (states(), ElementsAre ("state 1 0", "state 1 0"));

    ModalAnswerer answer;
    click (*dialog->welcomeButton);
    // Waits until the box has actually been answered, since the welcome box appears asynchronously
    // after the click.
    ASSERT_TRUE (runUntil ([&] { return ! answer.boxes().empty() && answer.boxes()[0].pressed.isNotEmpty(); }));
    EXPECT_EQ (answer.boxes()[0].title, "Kavra Title");
    EXPECT_EQ (answer.boxes()[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (answer.boxes()[0].text, "Welcome!");
    EXPECT_EQ (answer.boxes()[0].buttons, juce::StringArray ("OK"));
}
} // namespace
