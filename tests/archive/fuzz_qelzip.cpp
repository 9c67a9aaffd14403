// libFuzzer: arbitrary bytes as a package file, loaded and classified at base 0 and,
// when long enough, at a base inside the file taken from its first byte.

#include "archive/QelZip.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Written with a plain stream: juce::FileOutputStream syncs the file to disk on
    // every flush, which made each input wait for the disk.
    static const juce::TemporaryFile temporary (".kz");
    const auto& file = temporary.getFile();
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
        if (! out)
            return 0;
    }

    QelZip zip;
    zip.load (file, 0, (uint32_t) size);
    if (size > 1)
    {
        const uint32_t base = data[0] % size;
        zip.load (file, base, (uint32_t) (size - base));
    }
    return 0;
}
