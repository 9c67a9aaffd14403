#pragma once

#include "SimDevice.h"

#include <string>
#include <vector>

namespace usbsim
{

// Reads a JSON description of simulated devices (format: README.md). Nothing
// is returned unless the whole text is valid; error names the first bad value.
bool parseDeviceJson (const std::string& jsonText, std::vector<DeviceConfig>& devices, std::string& error);

} // namespace usbsim
