#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usbsim
{

// Scripts that drive the real program check what reached the simulated memory through
// these files: KAVRA_SIM_DUMP names a folder, and each device writes the range it is
// programmed into as "device<N>-range-<start word address, 8 hex digits>.bin".

// The folder named by KAVRA_SIM_DUMP; empty when no dumps are wanted.
std::string rangeDumpFolder();

std::string rangeDumpFileName (int deviceNumber, uint32_t rangeStart);

// Writes the words little-endian through a temporary file and a rename, so a reader
// never sees half a dump. False when the folder or the file cannot be written.
bool writeRangeDump (const std::string& folder, int deviceNumber, uint32_t rangeStart,
                     const std::vector<uint16_t>& words);

} // namespace usbsim
