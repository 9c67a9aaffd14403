// libFuzzer: arbitrary bytes as the executable whose resources are searched for the package.

#include "platform/win/startup/ArchiveResource.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A plain stream: juce::File::replaceWithData syncs to disk and renames per input.
    static const juce::TemporaryFile temporary (".exe");
    const auto& file = temporary.getFile();
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
        if (! out)
            return 0;
    }

    PackageLocation location;
    if (findArchiveResource (file, location) && location.file != file)
        __builtin_trap();
    return 0;
}
