// SetupAPI over the simulated bus: a device information set lists the
// interfaces registered under one interface class GUID.

#include "StandinState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using win32standin::DeviceInfoSet;
using win32standin::StandinState;

namespace
{
// Sets the thread's last error and returns FALSE, the failure form of these BOOL calls.
BOOL fail (DWORD error)
{
    SetLastError (error);
    return FALSE;
}

// Windows keeps a reference to the set's member in Reserved; here it is the member index + 1.
ULONG_PTR memberKey (DWORD index)
{
    // For example, member 0 is stored as 1, which leaves 0 to mean an entry never filled by
    // SetupDiEnumDeviceInterfaces.
    return (ULONG_PTR) index + 1;
}
} // namespace

extern "C"
{

HDEVINFO WINAPI SetupDiGetClassDevsA (CONST GUID* ClassGuid, PCSTR, HWND, DWORD Flags)
{
    auto& state = StandinState::get();
    // An injected failure returns without setting the last error.
    if (state.callFails ("SetupDiGetClassDevsA"))
        return INVALID_HANDLE_VALUE;
    // A null GUID is accepted only with DIGCF_ALLCLASSES, and it then yields an empty set.
    if (ClassGuid == nullptr && (Flags & DIGCF_ALLCLASSES) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // The set is a snapshot: paths and attach states are taken now, and later plugging does not
    // change it.
    DeviceInfoSet set;
    if (ClassGuid != nullptr)
        set.classGuid = *ClassGuid;

    // Without DIGCF_DEVICEINTERFACE the GUID names a setup class, under which no interface is listed.
    if ((Flags & DIGCF_DEVICEINTERFACE) != 0 && ClassGuid != nullptr)
    {
        for (const auto& device : usbsim::Bus::instance().devices())
        {
            const bool attached = device->isAttached();
            // With DIGCF_PRESENT, detached devices are left out. Without it they are listed, with
            // their attach state kept.
            if ((Flags & DIGCF_PRESENT) != 0 && ! attached)
                continue;

            const auto& interfaces = device->config().interfaces;
            for (size_t i = 0; i < interfaces.size(); ++i)
            {
                GUID guid {};
                // An interface whose GUID string does not parse is skipped rather than failing the
                // call.
                if (! win32standin::parseGuid (interfaces[i].windowsClassGuid, guid) || ! win32standin::sameGuid (guid, *ClassGuid))
                    continue;

                // The state mutex is taken only to turn the device into its id for the path.
                std::lock_guard<std::mutex> lock (state.mutex);
                set.paths.push_back (win32standin::interfacePath (state.deviceId (device), (int) i, device->config()));
                set.attached.push_back (attached);
            }
        }
    }

    std::lock_guard<std::mutex> lock (state.mutex);
    // A handle is created even when nothing matched, so enumeration then ends at member 0.
    auto* handle = state.newHandle();
    state.infoSets[handle] = std::move (set);
    return handle;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, CONST GUID* InterfaceClassGuid,
                                         DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto found = state.infoSets.find (DeviceInfoSet);
    if (found == state.infoSets.end())
        return fail (ERROR_INVALID_HANDLE);
    // cbSize must equal this build's struct size exactly.
    if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr
        || DeviceInterfaceData->cbSize != sizeof (SP_DEVICE_INTERFACE_DATA))
        return fail (ERROR_INVALID_USER_BUFFER);

    const auto& set = found->second;
    // Both a GUID other than the set's and an index past the end report ERROR_NO_MORE_ITEMS, which
    // ends the usual enumeration loop.
    if (! win32standin::sameGuid (*InterfaceClassGuid, set.classGuid) || MemberIndex >= set.paths.size())
        return fail (ERROR_NO_MORE_ITEMS);

    DeviceInterfaceData->InterfaceClassGuid = set.classGuid;
    // SPINT_ACTIVE reflects the attach state when the set was built.
    DeviceInterfaceData->Flags = set.attached[MemberIndex] ? SPINT_ACTIVE : 0;
    DeviceInterfaceData->Reserved = memberKey (MemberIndex);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA (HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                              PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                              DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                              PSP_DEVINFO_DATA)
{
    auto& state = StandinState::get();
    if (state.callFails ("SetupDiGetDeviceInterfaceDetailA"))
        return FALSE;

    std::lock_guard<std::mutex> lock (state.mutex);
    const auto found = state.infoSets.find (DeviceInfoSet);
    if (found == state.infoSets.end())
        return fail (ERROR_INVALID_HANDLE);
    // Reserved must be a key written by SetupDiEnumDeviceInterfaces for this set: 1 up to the
    // number of paths.
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof (SP_DEVICE_INTERFACE_DATA)
        || DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > found->second.paths.size())
        return fail (ERROR_INVALID_PARAMETER);

    const auto& path = found->second.paths[DeviceInterfaceData->Reserved - 1];
    // DevicePath follows the DWORD cbSize at offset 4, so a 40-character path needs 4 + 40 + 1 =
    // 45 bytes, unless the fixed struct is larger.
    const auto required = (DWORD) std::max (sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A),
                                            offsetof (SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    // The required size is written before the buffer checks, so the usual first call with no
    // buffer still learns it.
    if (RequiredSize != nullptr)
        *RequiredSize = required;

    if (DeviceInterfaceDetailData == nullptr)
        return fail (DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    // Windows accepts only the size of the fixed part of its own build.
    if (DeviceInterfaceDetailData->cbSize != sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return fail (ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < required)
        return fail (ERROR_INSUFFICIENT_BUFFER);

    // The copy includes the terminating NUL, which the required size counted.
    std::memcpy (DeviceInterfaceDetailData->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList (HDEVINFO DeviceInfoSet)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    if (state.infoSets.erase (DeviceInfoSet) == 0)
        return fail (ERROR_INVALID_HANDLE);
    return TRUE;
}

// These three calls always fail with ERROR_NOT_SUPPORTED.
BOOL WINAPI SetupDiEnumDeviceInfo (HDEVINFO, DWORD, PSP_DEVINFO_DATA)
{
    return fail (ERROR_NOT_SUPPORTED);
}

BOOL WINAPI SetupDiGetDevicePropertyW (HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, DWORD, PDWORD, DWORD)
{
    return fail (ERROR_NOT_SUPPORTED);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA (HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD)
{
    return fail (ERROR_NOT_SUPPORTED);
}

} // extern "C"

const std::vector<win32standin::Export>& win32standin::setupApiExports()
{
    // Built once, on first call, as a function-local static; each name is paired with the address
    // of the function defined above.
    static const std::vector<Export> exports {
        { "SetupDiGetClassDevsA", exportOf (&SetupDiGetClassDevsA) },
        { "SetupDiEnumDeviceInterfaces", exportOf (&SetupDiEnumDeviceInterfaces) },
        { "SetupDiGetDeviceInterfaceDetailA", exportOf (&SetupDiGetDeviceInterfaceDetailA) },
        { "SetupDiDestroyDeviceInfoList", exportOf (&SetupDiDestroyDeviceInfoList) },
        { "SetupDiEnumDeviceInfo", exportOf (&SetupDiEnumDeviceInfo) },
        { "SetupDiGetDevicePropertyW", exportOf (&SetupDiGetDevicePropertyW) },
        { "SetupDiGetDeviceRegistryPropertyA", exportOf (&SetupDiGetDeviceRegistryPropertyA) },
    };
    return exports;
}
