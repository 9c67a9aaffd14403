// libFuzzer: arbitrary bytes as the text package, read as the dialog reads it: every
// entry of the zip archive in full, its text decoded as UTF-8 and its name compared.
// JUCE's zip reader does the parsing, so juce_core is instrumented for this target.

#include "dialog/ReadZipEntry.h"

#include <cstddef>
#include <cstdint>

namespace
{
volatile int sink;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    juce::ZipFile archive (stream);

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto bytes = readZipEntry (archive, i);
        if (bytes.isEmpty())
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
        sink = text.length() + (archive.getEntry (i)->filename.equalsIgnoreCase ("WelcomeText") ? 1 : 0);
    }
    return 0;
}
