#pragma once

#include "archive/QelZip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Copies bytes from an open input file into an open output file on its own
// thread, 1 MiB at a time, under the framework's progress window. A failed
// copy, or a copy buffer that cannot be had, appends one line to the caller's
// error text; the streams and the text must outlive the task.
class QelZip::WriteTask : public juce::ThreadWithProgressWindow
{
public:
    WriteTask (juce::FileInputStream* input, juce::FileOutputStream* output, juce::String& errors, uint32_t total);

    void run() override;

private:
    void reportFailure();

    juce::FileInputStream* input;
    juce::FileOutputStream* output;
    juce::String& errors;
    uint32_t total;
};
