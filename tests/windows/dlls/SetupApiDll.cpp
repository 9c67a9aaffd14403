// The test SETUPAPI.DLL: the device interfaces of the program's class come from
// the simulated bus that the test WINUSB.DLL holds. Any other set, and every
// export not written here, is Wine's own setupapi, copied as wsetupapi.dll:
// Wine's user32 and gdi32 need it in the same process.

#define _SETUPAPI_
#include "UsbSimExports.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The one interface class whose sets are simulated; requests for any other class go to the library
// loaded from wsetupapi.dll.
const GUID programClass = { 0x72B7FC1C, 0x2485, 0x2485, { 0x81, 0xE4, 0x91, 0x0F, 0x74, 0xBD, 0x73, 0x58 } };

// The record sizes 32-bit Windows accepts, whatever the caller's headers say.
constexpr DWORD interfaceDataSize = 28;
// 5 bytes is the 4-byte cbSize plus one character of DevicePath; callers must set cbSize to
// exactly this.
constexpr DWORD detailFixedSize = 5;

// paths and attached are parallel: entry i of each describes member i of the set.
struct SimulatedSet
{
    std::vector<std::string> paths;
    std::vector<bool> attached;
};

std::mutex setsLock;
// Each key is the address of the SimulatedSet it owns, so a live set's handle is unique; handles
// not found here belong to the Wine library and are forwarded.
std::map<HDEVINFO, std::unique_ptr<SimulatedSet>> sets;

// Reads nothing of the set: its paths were copied when it was made.
bool isSimulated (HDEVINFO set)
{
    std::lock_guard<std::mutex> guard (setsLock);
    return sets.count (set) != 0;
}

// Loaded on first use and kept for the life of the process; every forwarded call resolves its
// function from this module.
HMODULE wineSetupApi()
{
    static const HMODULE module = LoadLibraryA ("wsetupapi.dll");
    return module;
}

template <typename Function>
Function wineFunction (const char* name)
{
    // The cast through a plain function pointer turns GetProcAddress's result into the exact
    // signature of the replaced export.
    return reinterpret_cast<Function> (reinterpret_cast<void (*)()> (GetProcAddress (wineSetupApi(), name)));
}

UsbSimInterfacePathFunction interfacePathFunction()
{
    // Loading WINUSB.DLL by name returns the test WINUSB.DLL that holds the bus; the export is
    // resolved once and cached.
    static const auto function = reinterpret_cast<UsbSimInterfacePathFunction> (
        reinterpret_cast<void (*)()> (GetProcAddress (LoadLibraryA ("WINUSB.DLL"), USBSIM_INTERFACE_PATH_EXPORT)));
    return function;
}

// Sets the Win32 last error and returns FALSE, the failure form SetupAPI callers expect.
BOOL fail (DWORD error)
{
    SetLastError (error);
    return FALSE;
}
} // namespace

extern "C"
{

HDEVINFO WINAPI SetupDiGetClassDevsA (CONST GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags)
{
    // Only device-interface requests for the program class with a non-null GUID are simulated;
    // everything else, including non-interface requests for that class, goes to the Wine library.
    if (ClassGuid == nullptr || (Flags & DIGCF_DEVICEINTERFACE) == 0 || ! IsEqualGUID (*ClassGuid, programClass))
        return wineFunction<decltype (&SetupDiGetClassDevsA)> ("SetupDiGetClassDevsA") (ClassGuid, Enumerator,
                                                                                        hwndParent, Flags);

    const auto interfacePath = interfacePathFunction();
    if (interfacePath == nullptr)
    {
        // Without the WINUSB.DLL export no set can be built, so the call fails the way
        // SetupDiGetClassDevs does, with INVALID_HANDLE_VALUE.
        SetLastError (ERROR_MOD_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto set = std::make_unique<SimulatedSet>();
    char path[MAX_PATH];
    BOOL attached = FALSE;
    // Asks the export for one path after another until it returns FALSE. With DIGCF_PRESENT,
    // detached devices are skipped: if export indices 0 and 2 are attached and 1 is not, the set's
    // members 0 and 1 are export indices 0 and 2.
    for (DWORD index = 0; interfacePath (ClassGuid, index, path, sizeof (path), &attached); ++index)
    {
        if ((Flags & DIGCF_PRESENT) != 0 && ! attached)
            continue;
        set->paths.push_back (path);
        set->attached.push_back (attached != FALSE);
    }

    // The handle is taken before the set is moved into the map; the map then owns it until
    // SetupDiDestroyDeviceInfoList.
    const HDEVINFO handle = set.get();
    std::lock_guard<std::mutex> guard (setsLock);
    sets[handle] = std::move (set);
    return handle;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                         CONST GUID* InterfaceClassGuid, DWORD MemberIndex,
                                         PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    // A unique_lock so the lock can be dropped before calling into the Wine library, which is
    // never called with setsLock held.
    std::unique_lock<std::mutex> guard (setsLock);
    const auto found = sets.find (DeviceInfoSet);
    if (found == sets.end())
    {
        guard.unlock();
        return wineFunction<decltype (&SetupDiEnumDeviceInterfaces)> ("SetupDiEnumDeviceInterfaces") (
            DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex, DeviceInterfaceData);
    }
    // cbSize must be exactly 28, whatever size the caller's headers give the record.
    if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr
        || DeviceInterfaceData->cbSize != interfaceDataSize)
        return fail (ERROR_INVALID_USER_BUFFER);

    const auto& set = *found->second;
    // An index past the last member, or another class, returns ERROR_NO_MORE_ITEMS, which ends the
    // caller's enumeration loop.
    if (! IsEqualGUID (*InterfaceClassGuid, programClass) || MemberIndex >= set.paths.size())
        return fail (ERROR_NO_MORE_ITEMS);

    DeviceInterfaceData->InterfaceClassGuid = programClass;
    DeviceInterfaceData->Flags = set.attached[MemberIndex] ? SPINT_ACTIVE : 0;
    // Windows keeps a reference to the member here; this set keeps its index + 1.
    DeviceInterfaceData->Reserved = (ULONG_PTR) MemberIndex + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA (HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                              PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                              DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                              PSP_DEVINFO_DATA DeviceInfoData)
{
    std::unique_lock<std::mutex> guard (setsLock);
    const auto found = sets.find (DeviceInfoSet);
    if (found == sets.end())
    {
        guard.unlock();
        return wineFunction<decltype (&SetupDiGetDeviceInterfaceDetailA)> ("SetupDiGetDeviceInterfaceDetailA") (
            DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
            RequiredSize, DeviceInfoData);
    }
    const auto& paths = found->second->paths;
    // Reserved holds member index + 1, so 0 marks a record this set never filled, and anything
    // above the member count is out of range.
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != interfaceDataSize
        || DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > paths.size())
        return fail (ERROR_INVALID_PARAMETER);

    const auto& path = paths[DeviceInterfaceData->Reserved - 1];
    // The required size is the 4-byte cbSize plus the path and its terminator, but never less than
    // 5. A 60-character path needs 4 + 60 + 1 = 65 bytes.
    const auto required = std::max<DWORD> (detailFixedSize, (DWORD) (sizeof (DWORD) + path.size() + 1));
    if (RequiredSize != nullptr)
        *RequiredSize = required;
    // This is the first call of the usual two-call pattern: a null buffer with size 0 returns
    // ERROR_INSUFFICIENT_BUFFER with RequiredSize filled in.
    if (DeviceInterfaceDetailData == nullptr)
        return fail (DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    // cbSize names only the fixed part of the record, not the size the caller allocated.
    if (DeviceInterfaceDetailData->cbSize != detailFixedSize)
        return fail (ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < required)
        return fail (ERROR_INSUFFICIENT_BUFFER);

    // Copies the terminator as well; the size check above guaranteed room for it.
    std::memcpy (DeviceInterfaceDetailData->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList (HDEVINFO DeviceInfoSet)
{
    {
        std::lock_guard<std::mutex> guard (setsLock);
        // Erasing destroys the SimulatedSet, so its handle becomes unknown, and any later use is
        // forwarded to the Wine library.
        if (sets.erase (DeviceInfoSet) != 0)
            return TRUE;
    }
    return wineFunction<decltype (&SetupDiDestroyDeviceInfoList)> ("SetupDiDestroyDeviceInfoList") (DeviceInfoSet);
}

// A simulated set lists interfaces only, no device information elements.
BOOL WINAPI SetupDiEnumDeviceInfo (HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    // A simulated set has no elements, so the first index already reports the end.
    if (isSimulated (DeviceInfoSet))
        return fail (ERROR_NO_MORE_ITEMS);
    return wineFunction<decltype (&SetupDiEnumDeviceInfo)> ("SetupDiEnumDeviceInfo") (DeviceInfoSet, MemberIndex,
                                                                                      DeviceInfoData);
}

BOOL WINAPI SetupDiGetDevicePropertyW (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType, PBYTE PropertyBuffer,
                                       DWORD PropertyBufferSize, PDWORD RequiredSize, DWORD Flags)
{
    // A simulated set has no device element whose property could be read.
    if (isSimulated (DeviceInfoSet))
        return fail (ERROR_INVALID_PARAMETER);
    return wineFunction<decltype (&SetupDiGetDevicePropertyW)> ("SetupDiGetDevicePropertyW") (
        DeviceInfoSet, DeviceInfoData, PropertyKey, PropertyType, PropertyBuffer, PropertyBufferSize, RequiredSize,
        Flags);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                               PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                               DWORD PropertyBufferSize, PDWORD RequiredSize)
{
    // As for device properties, a simulated set has no element to describe.
    if (isSimulated (DeviceInfoSet))
        return fail (ERROR_INVALID_PARAMETER);
    return wineFunction<decltype (&SetupDiGetDeviceRegistryPropertyA)> ("SetupDiGetDeviceRegistryPropertyA") (
        DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer, PropertyBufferSize,
        RequiredSize);
}

} // extern "C"
