#pragma once

// Helpers for tests that drive real JUCE components.
//
//   kavra::test::ensureGui();                     // once per process, before any component
//   kavra::test::ModalAnswerer answer ({ "OK" }); // presses "OK" in the next box
//   codeThatShowsABox();                          // sits in its modal loop until answered
//   EXPECT_EQ (answer.boxes().at (0).title, "Bad Package");
//
// The answerer polls from a timer, so it acts inside whatever modal loop the code
// under test runs (AlertWindow::showMessageBox, ThreadWithProgressWindow::runThread).
//
// A progress window's thread hands its value to the bar without a lock, so the answerer
// reads a bar only while that thread waits in waitForProgressRead(): a fake device calls
// it on the thread, between two setProgress calls.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <ostream>
#include <vector>

namespace kavra::test
{

// Starts JUCE's GUI side (message manager, desktop) for the rest of the process.
void ensureGui();

// Runs the message loop until condition() is true or timeoutMs has passed; returns condition().
bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the message loop for a while.
void pump (int milliseconds);

// What a modal box showed while it was open.
struct SeenBox
{
    juce::String title;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::String text;                 // the message when first seen
    juce::StringArray texts;           // every distinct message while it was open, in order
    juce::StringArray buttons;         // button captions, left to right
    std::vector<double> progress;      // distinct progress-bar values (0..1) read in waitForProgressRead
    juce::String pressed;              // the button pressed, empty when none
};

// The alert window at the front of the modal stack, or null.
juce::AlertWindow* findModalBox();

// Title, icon, message and buttons of a box as the user sees them.
SeenBox describe (juce::AlertWindow& box);

// On a ThreadWithProgressWindow's own thread, while a ModalAnswerer exists: waits until the
// answerer has read the window's progress bar, or the thread is asked to stop. Elsewhere
// it returns at once.
void waitForProgressRead();

// Answers modal boxes: each new box is recorded and, if it has buttons, the next caption of
// the script is pressed ("OK" once the script is used up). A caption that the box does not
// have fails the current test and presses the box's first button so that nothing hangs.
// Boxes without buttons (progress windows) are only watched until they close.
class ModalAnswerer : private juce::Timer
{
public:
    explicit ModalAnswerer (juce::StringArray script = {}, int pollMs = 10);
    ~ModalAnswerer() override;

    const std::vector<SeenBox>& boxes() const noexcept { return seen; }
    juce::StringArray titles() const;

private:
    void timerCallback() override;
    void answerFrontBox();
    void readWaitingProgress();

    juce::StringArray script;
    int nextAnswer = 0;
    std::vector<SeenBox> seen;
    juce::Component::SafePointer<juce::AlertWindow> current;
};

} // namespace kavra::test

namespace juce
{
// Lets a failed icon comparison name the icons.
void PrintTo (MessageBoxIconType icon, std::ostream* out);
} // namespace juce
