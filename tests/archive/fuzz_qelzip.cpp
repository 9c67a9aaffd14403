// libFuzzer: arbitrary bytes as a package file, loaded and classified at base 0 and,
// when long enough, at a base inside the file taken from its first byte.

#include "archive/QelZip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile temporary (".kz");
    const auto& file = temporary.getFile();
    juce::FileOutputStream out (file);
    if (out.failedToOpen() || !out.setPosition (0) || out.truncate().failed())
        return 0;
    if (size != 0)
        out.write (data, size);
    out.flush();

    QelZip zip;
    zip.load (file, 0, (uint32_t)size);
    if (size > 1)
    {
        const uint32_t base = data[0] % size;
        zip.load (file, base, (uint32_t)(size - base));
    }
    return 0;
}
