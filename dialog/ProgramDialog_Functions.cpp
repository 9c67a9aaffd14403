/*
 * Runs the chain that programs the images one at a time, in table order, and handles the three
 * buttons. Start sends ProgrammingStart and starts image 0. Each worker run posts a
 * ThreadDoneMessage, whose callback reports FileDone and starts the next image. The chain ends in
 * showFailure or showCompletion, and both return runState to idle. Until then Start acts as
 * Cancel, while Refresh and the device list are held off.
 */
#include "ProgramDialog.h"

namespace
{
using Programmer = KavraRpc::KavraProgrammer;
using RunState = ProgramDialog::RunState;

// Cancel blocks the message thread at most this long; the run's done message still follows later.
constexpr int cancelWaitMs = 2000;

// An empty error leaves the comment box as it was; Start becomes a retry.
void showFailure (ProgramDialog& dialog, const juce::String& error)
{
    dialog.runState = RunState::idle;
    dialog.startButton->setButtonText ("Retry Programming");

    if (error.isNotEmpty())
    {
        dialog.commentBox->setVisible (true);
        dialog.commentBox->setColour (juce::TextEditor::textColourId, juce::Colours::red);
        dialog.commentBox->setText (error);
    }

    dialog.refreshButton->setVisible (true);
    dialog.deviceList->setEnabled (true);
}

void showCompletion (ProgramDialog& dialog)
{
    dialog.runState = RunState::idle;
    dialog.startButton->setVisible (false);
    dialog.commentBox->setVisible (true);

    uint32_t param = 0;

    // The device is offered a restart only after AllFilesDone succeeds and RestartQuery answers
    // with a nonzero param.
    if (dialog.sendProgramState (Programmer::AllFilesDone, param))
    {
        // Resets whatever AllFilesDone handed back, so RestartQuery starts from zero.
        param = 0;

        if (dialog.sendProgramState (Programmer::RestartQuery, param) && param != 0
            && juce::AlertWindow::showOkCancelBox (juce::AlertWindow::InfoIcon,
                                                   "Programming completed successfully",
                                                   "Press OK to restart the device.",
                                                   "OK", {}, nullptr, nullptr))
        {
            uint32_t restartParam = 0;
            dialog.sendProgramState (Programmer::Restart, restartParam);
        }
    }

    dialog.commentBox->setColour (juce::TextEditor::textColourId, juce::Colours::lightgreen);

    // Without a success text the comment box itself asks for the restart; otherwise the text
    // appears in an alert.
    if (dialog.successText.isEmpty())
    {
        dialog.commentBox->setText ("Programming done! Please restart device");
        return;
    }

    dialog.commentBox->setText ("Programming done!");
    juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, dialog.appTitle, dialog.successText, {});
}
} // namespace

bool ProgramDialog::programFile (unsigned index)
{
    // An index past the last image is how the chain finds its end; the done callback tells that
    // apart from a start that failed.
    if (index >= zip.numFiles || selected == nullptr)
        return false;

    auto& image = zip.files[index];
    auto* programmer = selected->programmer;

    // getRange has no bounds test of its own.
    if (image.rangeIndex >= programmer->getNumRanges())
        return false;

    auto* range = programmer->getRange (image.rangeIndex);

    if (range == nullptr)
        return false;

    // The previous run posts its done message as its last act and may still be returning.
    usbThread.waitForThreadToExit (-1);
    usbThread.range = range;

    uint32_t param = range->startAddress;

    // sendProgramState runs a dispatch loop while its progress window is up, so a Cancel click can
    // land here before the worker starts.
    if (! sendProgramState (Programmer::FileStart, param) || runState == RunState::cancelled)
        return false;

    // The done callback adds one to this index to pick the next image.
    currentFileIndex = index;
    usbThread.file = &image;
    usbThread.fileIndex = index;
    return usbThread.startThread();
}

void ProgramDialog::buttonClicked (juce::Button* button)
{
    if (button == startButton.get())
    {
        // Cancel for as long as the run's chain is pending, even when the worker has just returned:
        // Refresh and the device list come back with the done message, which takes the failure branch.
        if (runState != RunState::idle)
        {
            // The worker checks the exit flag between blocks and polls; runState stays cancelled
            // until the done message takes the failure branch.
            runState = RunState::cancelled;
            usbThread.signalThreadShouldExit();
            usbThread.waitForThreadToExit (cancelWaitMs);
            startButton->setButtonText ("Start Programming");
            return;
        }

        if (selected == nullptr || selected->device == nullptr || ! selected->device->isValid())
            return;

        // Clears the previous run's progress, so every row paints blank.
        for (uint32_t i = 0; i < zip.numFiles; ++i)
        {
            zip.files[i].progressPercent = 0;
            zip.files[i].progressState = 0;
        }

        fileTable->repaint();

        uint32_t param = 0;

        // On either failure runState stays idle and the controls keep their idle state.
        if (! sendProgramState (Programmer::ProgrammingStart, param) || ! programFile (0))
            return;

        runState = RunState::programming;
        refreshButton->setVisible (false);
        deviceList->setEnabled (false);
        startButton->setButtonText ("Cancel Programming");
    }
    else if (button == refreshButton.get())
    {
        // A refresh frees the range the worker writes to.
        if (runState == RunState::idle)
            RefreshDevice();
    }
    else if (button == welcomeButton.get())
    {
        juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, appTitle, welcomeText, {});
    }
}

ProgramDialog::ThreadDoneMessage::ThreadDoneMessage (UsbThread& doneThread, const juce::String& errorText, bool succeeded)
    : thread (doneThread), error (errorText), success (succeeded)
{
}

ProgramDialog::ThreadDoneMessage::~ThreadDoneMessage() = default;

void ProgramDialog::ThreadDoneMessage::messageCallback()
{
    auto& dialog = *thread.owner;

    // FileDone carries the range's start address, or 0 when no range was set.
    uint32_t param = thread.range != nullptr ? thread.range->startAddress : 0;
    dialog.sendProgramState (Programmer::FileDone, param);

    if (! success || dialog.runState == RunState::cancelled)
        return showFailure (dialog, error);

    const auto next = dialog.currentFileIndex + 1;

    // With three images, the run for index 2 asks for index 3, which fails the bound; since 3 is
    // not below 3, this leads to completion. A failed start of index 1 leads to failure instead.
    if (dialog.programFile (next))
        return;

    // An image that exists but cannot be started has not been programmed: never report success for it.
    if (next < dialog.zip.numFiles || dialog.runState == RunState::cancelled)
        return showFailure (dialog, {});

    showCompletion (dialog);
}
