#include "ModalBoxes.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

namespace kavra::test
{

namespace
{
    // A JUCE program ignores X protocol errors, but JUCE installs that handler only for a
    // standalone application, and a test process is none: Xlib's default handler would end
    // the process when a window of another test on the shared display vanishes while JUCE
    // looks at it.
    void ignoreXErrors()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    // JUCE looks these atoms up "if they exist"; a bare Xvfb without a window manager has
    // none of them, and JUCE then asks the server about atom 0 and is killed by the error.
    // Interning them on a connection that stays open keeps them for the whole run.
    void internWindowManagerAtoms()
    {
        static Display* const display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        for (auto* name : { "WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE",
                            "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }
}

namespace
{
    // Where a JUCE left as it is stays reachable, so the leak checker does not report it.
    juce::ScopedJuceInitialiser_GUI* volatile abandonedGui = nullptr;

    // GoogleTest owns it and tears it down after the last test, while JUCE's own statics
    // still exist; a static initialiser would be destroyed after some of them.
    class GuiEnvironment : public ::testing::Environment
    {
    public:
        GuiEnvironment() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { gui.reset(); }

        // A process that exits from inside a test (a death test's child) never reaches
        // TearDown; by then JUCE's statics are going, so JUCE is left as it is.
        ~GuiEnvironment() override { abandonedGui = gui.release(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

void ensureGui()
{
    static const bool started = []
    {
        // Without a display JUCE crashes as soon as it builds a window; say why instead.
        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
        }
        else if (const char* name = std::getenv ("DISPLAY"); name != nullptr && *name != 0)
        {
            std::fprintf (stderr, "the display %s (DISPLAY) refused the connection\n", name);
            std::exit (1);
        }
        else
        {
            std::fprintf (stderr, "no display: these tests show windows; run them under xvfb-run\n");
            std::exit (1);
        }

        ignoreXErrors();
        internWindowManagerAtoms();
        ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
        return true;
    }();
    juce::ignoreUnused (started);
}

bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AlertWindow* findModalBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent (0));
}

namespace
{
    // The box keeps its message in an accessible label reading "<title>. <message>".
    juce::String messageOf (juce::AlertWindow& box)
    {
        const auto prefix = box.getName() + ". ";

        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getText().startsWith (prefix))
                    return label->getText().substring (prefix.length());

        return {};
    }

    bool progressOf (juce::AlertWindow& box, double& value)
    {
        for (auto* child : box.getChildren())
            if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
                if (auto* handler = bar->getAccessibilityHandler())
                    if (auto* valueInterface = handler->getValueInterface())
                    {
                        value = valueInterface->getCurrentValue();
                        return true;
                    }

        return false;
    }

    void noteProgress (juce::AlertWindow& box, SeenBox& seen)
    {
        double value = 0.0;

        if (progressOf (box, value) && (seen.progress.empty() || seen.progress.back() != value))
            seen.progress.push_back (value);
    }

    // Where a progress window's thread waits for an answerer to read its bar.
    struct ProgressHandOver
    {
        std::mutex lock;
        std::condition_variable done;
        int answerers = 0;
        juce::AlertWindow* waiting = nullptr;   // the window whose thread waits
    };

    ProgressHandOver& handOver()
    {
        static ProgressHandOver instance;
        return instance;
    }
}

void waitForProgressRead()
{
    auto* task = dynamic_cast<juce::ThreadWithProgressWindow*> (juce::Thread::getCurrentThread());

    if (task == nullptr)
        return;

    auto& shared = handOver();
    std::unique_lock<std::mutex> lock (shared.lock);
    shared.waiting = task->getAlertWindow();

    // Woken now and then to see a request to stop, which does not notify.
    while (shared.waiting != nullptr && shared.answerers > 0 && ! task->threadShouldExit())
        shared.done.wait_for (lock, std::chrono::milliseconds (5));

    shared.waiting = nullptr;
}

SeenBox describe (juce::AlertWindow& box)
{
    SeenBox seen;
    seen.title = box.getName();
    seen.icon = box.getAlertType();
    seen.text = messageOf (box);
    seen.texts.add (seen.text);

    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            seen.buttons.add (button->getButtonText());

    return seen;
}

ModalAnswerer::ModalAnswerer (juce::StringArray answers, int pollMs)
    : script (std::move (answers))
{
    ensureGui();
    {
        std::lock_guard<std::mutex> lock (handOver().lock);
        ++handOver().answerers;
    }
    startTimer (pollMs);
}

ModalAnswerer::~ModalAnswerer()
{
    stopTimer();
    std::lock_guard<std::mutex> lock (handOver().lock);
    --handOver().answerers;
    handOver().done.notify_all();
}

juce::StringArray ModalAnswerer::titles() const
{
    juce::StringArray result;

    for (auto& box : seen)
        result.add (box.title);

    return result;
}

void ModalAnswerer::timerCallback()
{
    answerFrontBox();
    readWaitingProgress();
}

void ModalAnswerer::readWaitingProgress()
{
    auto& shared = handOver();
    std::lock_guard<std::mutex> lock (shared.lock);

    if (shared.waiting == nullptr)
        return;

    if (shared.waiting == current.getComponent())
        noteProgress (*shared.waiting, seen.back());

    shared.waiting = nullptr;
    shared.done.notify_all();
}

void ModalAnswerer::answerFrontBox()
{
    auto* box = findModalBox();

    if (box == nullptr)
        return;

    if (box == current.getComponent())
    {
        auto& last = seen.back();
        const auto text = messageOf (*box);

        if (text != last.texts[last.texts.size() - 1])
            last.texts.add (text);

        return;
    }

    current = box;
    seen.push_back (describe (*box));
    auto& last = seen.back();

    if (last.buttons.isEmpty())
        return;

    auto caption = nextAnswer < script.size() ? script[nextAnswer] : juce::String ("OK");
    ++nextAnswer;

    if (! last.buttons.contains (caption))
    {
        ADD_FAILURE() << "box \"" << last.title << "\" has no button \"" << caption
                      << "\"; it offers: " << last.buttons.joinIntoString (", ");
        caption = last.buttons[0];
    }

    last.pressed = caption;
    box->triggerButtonClick (caption);
}

} // namespace kavra::test

void juce::PrintTo (MessageBoxIconType icon, std::ostream* out)
{
    switch (icon)
    {
        case MessageBoxIconType::NoIcon:       *out << "NoIcon"; return;
        case MessageBoxIconType::QuestionIcon: *out << "QuestionIcon"; return;
        case MessageBoxIconType::WarningIcon:  *out << "WarningIcon"; return;
        case MessageBoxIconType::InfoIcon:     *out << "InfoIcon"; return;
    }
}
