// libFuzzer: arbitrary bytes as the executable whose resources are searched for the package.

#include "platform/win/startup/ArchiveResource.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const kavra::fuzz::FuzzInputFile input ("fuzz_archive_resource.exe");
    if (!input.write (data, size))
        return 0;

    PackageLocation location;
    if (findArchiveResource (input.file(), location) && location.file != input.file())
        __builtin_trap();
    return 0;
}
