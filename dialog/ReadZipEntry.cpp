/*
 * Copies one zip entry into a memory block in reads of 4096 bytes, stopping once a read returns
 * zero or less.
 */
#include "ReadZipEntry.h"

juce::MemoryBlock readZipEntry (juce::ZipFile& archive, int index)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::InputStream> entry (archive.createStreamForEntry (index));

    if (entry == nullptr)
        return bytes;

    juce::MemoryOutputStream out (bytes, false);
    char chunk[4096];

    for (int got; (got = entry->read (chunk, (int) sizeof (chunk))) > 0;)
        out.write (chunk, (size_t) got);

    out.flush();
    return bytes;
}
