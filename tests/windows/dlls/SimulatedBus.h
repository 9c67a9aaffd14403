#pragma once

// The one simulated bus of the process, held by the test WINUSB.DLL. It is
// filled from KAVRA_SIM_DEVICES on first use, never while the DLL loads.
// Every interface of every device gets a real empty file in a folder of the
// temporary directory, so that the program's CreateFileA opens a real file
// handle; the file's identity leads back to the interface. Another process
// with a bus of its own finds the same files and maps them to its devices.

#include "usbsim/SimDevice.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class SimulatedBus
{
public:
    struct Interface
    {
        std::shared_ptr<usbsim::Device> device;
        int index = 0;
        std::string path;
        BY_HANDLE_FILE_INFORMATION identity {};
    };

    static SimulatedBus& get();

    const std::vector<Interface>& interfaces() const noexcept { return listed; }

    // The interface whose file this handle has open; null for any other handle.
    const Interface* interfaceOfFile (HANDLE file) const;

private:
    SimulatedBus();

    std::vector<Interface> listed;
};
