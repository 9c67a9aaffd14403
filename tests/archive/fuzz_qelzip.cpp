// libFuzzer: arbitrary bytes as a package file, loaded and classified at base 0 and,
// when long enough, at a base inside the file taken from its first byte.

#include "archive/QelZip.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const kavra::fuzz::FuzzInputFile input ("fuzz_qelzip.kz");
    if (!input.write (data, size))
        return 0;

    QelZip zip;
    zip.load (input.file(), 0, (uint32_t)size);
    if (size > 1)
    {
        const uint32_t base = data[0] % size;
        zip.load (input.file(), base, (uint32_t)(size - base));
    }
    return 0;
}
