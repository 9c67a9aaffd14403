// Linked only into the Linux program: the simulated devices behind the IOKit stand-in
// come from the JSON file named by KAVRA_SIM_DEVICES, loaded before the framework starts.

#include "usbsim/SimDevice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    const bool simulatedDevicesLoaded = []
    {
        std::string error;

        if (! usbsim::Bus::loadFromEnvironment (error))
        {
            std::fprintf (stderr, "KAVRA-Updater: cannot load the simulated devices named by KAVRA_SIM_DEVICES: %s\n",
                          error.c_str());
            std::exit (2);
        }

        return true;
    }();
}
