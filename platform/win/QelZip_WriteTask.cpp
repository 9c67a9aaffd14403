#include "QelZip_WriteTask.h"

#include <algorithm>
#include <memory>
#include <new>

QelZip::WriteTask::WriteTask (juce::FileInputStream* in, juce::FileOutputStream* out, juce::String& errorText,
                              uint32_t byteCount)
    : juce::ThreadWithProgressWindow ("Copying", true, false),
      input (in),
      output (out),
      errors (errorText),
      total (byteCount)
{
}

void QelZip::WriteTask::reportFailure()
{
    const auto path = input->getFile().getFullPathName();
    errors << path.fromLastOccurrenceOf ("\\", false, false) << ": can't copy Data\n";
}

void QelZip::WriteTask::run()
{
    if (total == 0)
        return;

    constexpr uint32_t blockBytes = 1024 * 1024;
    // Nothing in the program throws: a buffer that cannot be had is a failed copy.
    const std::unique_ptr<char[]> buffer (new (std::nothrow) char[blockBytes]);
    if (buffer == nullptr)
    {
        reportFailure();
        return;
    }

    for (uint32_t copied = 0; copied < total;)
    {
        const uint32_t wanted = std::min (total - copied, blockBytes);
        const int got = std::max (input->read (buffer.get(), (int) wanted), 0);

        // An input that ends early: what did arrive is written, and the copy counts as failed.
        if (! output->write (buffer.get(), (size_t) got) || (uint32_t) got < wanted)
        {
            reportFailure();
            return;
        }

        setProgress ((double) copied / (double) total);
        copied += wanted;
    }

    // A block the stream only buffered could otherwise fail unseen.
    output->flush();
    if (output->getStatus().failed())
        reportFailure();
}
