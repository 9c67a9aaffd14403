#include "StandinState.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace win32standin
{

StandinState::StandinState()
{
    // Keys are upper-case because findLibrary looks names up after canonicalLibraryName. Each
    // module value is a fixed, distinct, non-null pointer.
    libraries["WINUSB.DLL"] = { reinterpret_cast<HMODULE> (uintptr_t { 0x7a000000 }), &winUsbExports };
    libraries["SETUPAPI.DLL"] = { reinterpret_cast<HMODULE> (uintptr_t { 0x7b000000 }), &setupApiExports };
}

StandinState& StandinState::get()
{
    static StandinState state;
    return state;
}

void* StandinState::newHandle()
{
    // Steps by 4 from 0x1000, so the first handle is 0x1004 and the next is 0x1008.
    nextHandle += 4;
    return reinterpret_cast<void*> (nextHandle);
}

int StandinState::deviceId (const std::shared_ptr<usbsim::Device>& device)
{
    // Linear search. A device seen before keeps its index, so its paths stay the same across
    // enumerations. An expired entry locks to null, never matches a non-null device, and keeps its
    // slot, so indexes are not reused.
    for (size_t i = 0; i < knownDevices.size(); ++i)
        if (knownDevices[i].lock() == device)
            return (int) i;

    knownDevices.push_back (device);
    return (int) knownDevices.size() - 1;
}

std::shared_ptr<usbsim::Device> StandinState::deviceById (int id) const
{
    // An out-of-range id, including -1, gives an empty pointer, and so does a device that has
    // since been destroyed.
    if (id < 0 || id >= (int) knownDevices.size())
        return {};
    return knownDevices[(size_t) id].lock();
}

bool StandinState::callFails (const char* name)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (failingCalls.count (name) == 0)
        return false;
    SetLastError (ERROR_GEN_FAILURE);
    return true;
}

void StandinState::logHandleCall (const char* call, const void* handle)
{
    handleCalls.push_back ({ call, handle });
}

std::string canonicalLibraryName (const std::string& name)
{
    std::string upper = name;
    std::transform (upper.begin(), upper.end(), upper.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    return upper;
}

bool parseGuid (const std::string& text, GUID& guid)
{
    unsigned int data1 = 0, data2 = 0, data3 = 0, bytes[8] = {};
    int consumed = 0;
    // %n stores how many characters matched. Together with the length of 38 (two braces, 32 hex
    // digits, four dashes), it rejects trailing text and short fields that %8x alone would accept.
    if (std::sscanf (text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &data1, &data2, &data3,
                     &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7],
                     &consumed) != 11
        || consumed != (int) text.size() || text.size() != 38)
        return false;

    guid.Data1 = data1;
    guid.Data2 = (uint16_t) data2;
    guid.Data3 = (uint16_t) data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = (uint8_t) bytes[i];
    return true;
}

bool sameGuid (const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
        && std::memcmp (a.Data4, b.Data4, sizeof (a.Data4)) == 0;
}

std::string interfacePath (int deviceId, int interfaceIndex, const usbsim::DeviceConfig& config)
{
    char path[200];
    std::snprintf (path, sizeof (path), "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#sim%d#%s",
                   (unsigned) config.vendorID, (unsigned) config.productID, (unsigned) interfaceIndex, deviceId,
                   config.interfaces[(size_t) interfaceIndex].windowsClassGuid.c_str());
    std::string text = path;
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

bool parseInterfacePath (const std::string& path, int& deviceId, int& interfaceIndex)
{
    unsigned int vendor = 0, product = 0, index = 0;
    int id = -1;
    // Vendor and product are read only to step over them, and the text after the final # is not
    // checked.
    if (std::sscanf (path.c_str(), "\\\\?\\usb#vid_%4x&pid_%4x&mi_%2x#sim%d#", &vendor, &product, &index, &id) != 4
        || id < 0)
        return false;

    deviceId = id;
    interfaceIndex = (int) index;
    return true;
}

} // namespace win32standin
