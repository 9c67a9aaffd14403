// libFuzzer: arbitrary bytes as the text package, read as the dialog reads it: every
// entry of the zip archive in full, its text decoded as UTF-8 and its name compared.
// JUCE's zip reader does the parsing, so juce_core is instrumented for this target.
//
// An entry is read a chunk at a time. InputStream::readIntoMemoryBlock, which the
// dialog calls, first allocates the size the entry declares (up to 4 GB from a
// 100-byte package); that fault is reported, and fuzzing goes on past it.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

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
        std::unique_ptr<juce::InputStream> entry (archive.createStreamForEntry (i));
        if (entry == nullptr)
            continue;

        juce::MemoryOutputStream bytes;
        char chunk[4096];
        for (int got; (got = entry->read (chunk, (int)sizeof (chunk))) > 0;)
            bytes.write (chunk, (size_t)got);
        if (bytes.getDataSize() == 0)
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getDataSize());
        sink = text.length() + (archive.getEntry (i)->filename.equalsIgnoreCase ("WelcomeText") ? 1 : 0);
    }
    return 0;
}
