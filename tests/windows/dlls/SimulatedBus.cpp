/*
 * Builds the process's one simulated bus on the first call to get(). The constructor pins the DLL,
 * loads the devices named by the environment, creates one empty file per device interface in a
 * temporary folder, and records each file's identity. interfaceOfFile then maps any open handle
 * back to its interface by comparing that identity. Any failure during construction ends the
 * process with exit code 2, because the DLL has no caller to report it to.
 */
#include "SimulatedBus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// Shaped like the path Windows gives a USB device interface, so the program sees the usual form.
std::string interfaceFileName (int deviceNumber, int interfaceIndex, const usbsim::DeviceConfig& config)
{
    // For vendor 0x04D8, product 0x000A, interface 1 of device 0, this gives
    // "usb#vid_04d8&pid_000a&mi_01#sim0#" followed by the interface's class GUID.
    char name[200];
    std::snprintf (name, sizeof (name), "usb#vid_%04x&pid_%04x&mi_%02x#sim%d#%s", (unsigned) config.vendorID,
                   (unsigned) config.productID, (unsigned) interfaceIndex, deviceNumber,
                   config.interfaces[(size_t) interfaceIndex].windowsClassGuid.c_str());
    std::string text = name;
    // Lowercases the whole name, including the class GUID taken from the configuration.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// Compares volume serial number and file index, not paths, so the same file matches however its
// path was spelled when it was opened.
bool sameFile (const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// Writes the message to stderr and ends the process with exit code 2.
[[noreturn]] void giveUp (const std::string& message)
{
    std::fprintf (stderr, "test WINUSB.DLL: %s\n", message.c_str());
    std::fflush (stderr);
    ExitProcess (2);
}
} // namespace

SimulatedBus& SimulatedBus::get()
{
    static SimulatedBus bus;
    return bus;
}

SimulatedBus::SimulatedBus()
{
    // The bus outlives the program's FreeLibrary, as a device outlives its driver: what
    // was programmed stays, and transfers that complete on pool threads keep their code.
    HMODULE self = nullptr;
    // The PIN flag keeps this DLL in memory after any FreeLibrary, so the bus and its code stay
    // alive.
    GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                        reinterpret_cast<LPCSTR> (&SimulatedBus::get), &self);

    std::string error;
    if (! usbsim::Bus::loadFromEnvironment (error))
        giveUp ("cannot load the simulated devices named by KAVRA_SIM_DEVICES: " + error);

    char temporary[MAX_PATH];
    const DWORD length = GetTempPathA (sizeof (temporary), temporary);
    // A length at or above the buffer size means the path did not fit.
    if (length == 0 || length >= sizeof (temporary))
        giveUp ("no temporary folder");
    const std::string folder = std::string (temporary) + "kavra-usbsim";
    // The result is ignored: the folder may already exist from another process or an earlier run.
    CreateDirectoryA (folder.c_str(), nullptr);

    const auto devices = usbsim::Bus::instance().devices();
    for (size_t d = 0; d < devices.size(); ++d)
    {
        for (size_t i = 0; i < devices[d]->config().interfaces.size(); ++i)
        {
            Interface entry { devices[d], (int) i, "\\\\?\\" + folder + "\\" + interfaceFileName ((int) d, (int) i, devices[d]->config()) };
            // OPEN_ALWAYS reuses a file that another process already made; the share flags let the
            // program and other processes open it too.
            const HANDLE file = CreateFileA (entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                giveUp ("cannot create " + entry.path);
            const BOOL known = GetFileInformationByHandle (file, &entry.identity);
            // Only the identity is needed; the file itself stays on disk for the program to open
            // by path.
            CloseHandle (file);
            if (! known)
                giveUp ("no file identity for " + entry.path);
            listed.push_back (std::move (entry));
        }
    }
}

const SimulatedBus::Interface* SimulatedBus::interfaceOfFile (HANDLE file) const
{
    BY_HANDLE_FILE_INFORMATION identity {};
    if (! GetFileInformationByHandle (file, &identity))
        return nullptr;

    // A linear search over every interface; null when the file is not one of the bus's files.
    for (const auto& entry : listed)
        if (sameFile (entry.identity, identity))
            return &entry;
    return nullptr;
}
