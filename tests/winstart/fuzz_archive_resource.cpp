// libFuzzer: arbitrary bytes as the executable whose resources are searched for the package.

#include "platform/win/startup/ArchiveResource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile temporary (".exe");
    const auto& file = temporary.getFile();
    if (! file.replaceWithData (data, size))
        return 0;

    PackageLocation location;
    if (findArchiveResource (file, location) && location.file != file)
        __builtin_trap();
    return 0;
}
