/*
 * Names and writes the range dumps that RangeDump.h describes. The name holds the device number
 * and the start word address as eight upper-case hex digits, so device 2 with a range at 0x10000
 * writes device2-range-00010000.bin.
 */
#include "RangeDump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace usbsim
{

std::string rangeDumpFolder()
{
    const char* folder = std::getenv ("KAVRA_SIM_DUMP");
    // An unset variable gives an empty folder, which turns dumps off.
    return folder != nullptr ? folder : "";
}

std::string rangeDumpFileName (int deviceNumber, uint32_t rangeStart)
{
    char name[64];
    std::snprintf (name, sizeof (name), "device%d-range-%08X.bin", deviceNumber, (unsigned) rangeStart);
    return name;
}

bool writeRangeDump (const std::string& folder, int deviceNumber, uint32_t rangeStart,
                     const std::vector<uint16_t>& words)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // A failure to create the folder shows up when the file is opened below.
    fs::create_directories (folder, error);

    const fs::path target = fs::path (folder) / rangeDumpFileName (deviceNumber, rangeStart);
    fs::path temporary = target;
    temporary += ".part";

    std::vector<char> bytes (2 * words.size());

    for (size_t i = 0; i < words.size(); ++i)
    {
        bytes[2 * i] = (char) (uint8_t) words[i];
        bytes[2 * i + 1] = (char) (uint8_t) (words[i] >> 8);
    }

    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (bytes.data(), (std::streamsize) bytes.size());
        out.close();

        // close flushes the stream, so this check catches a write error as well as a failed open.
        if (! out)
        {
            fs::remove (temporary, error);
            return false;
        }
    }

    // The rename replaces any earlier dump of the same range, and its error decides the result.
    fs::rename (temporary, target, error);
    return ! error;
}

} // namespace usbsim
