// The kernel services of the stand-in: libraries, device files, events, the
// last error and the performance counter.

#include "StandinState.h"

#include <chrono>
#include <cstring>

using win32standin::StandinState;

namespace
{
// Per-thread, so one thread's failure does not overwrite another thread's error code.
thread_local DWORD lastError = ERROR_SUCCESS;

// Only libraries with a positive load count match, so a handle freed as often as it was loaded is
// no longer found.
win32standin::Library* libraryOf (StandinState& state, HMODULE module)
{
    for (auto& [name, library] : state.libraries)
        if (library.module == module && library.loaded > 0)
            return &library;
    return nullptr;
}
} // namespace

extern "C"
{

DWORD WINAPI GetLastError()
{
    return lastError;
}

void WINAPI SetLastError (DWORD dwErrCode)
{
    lastError = dwErrCode;
}

HMODULE WINAPI LoadLibraryA (LPCSTR lpLibFileName)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // A null name is looked up as an empty string. A library that is known but not marked present
    // fails as ERROR_MOD_NOT_FOUND.
    const auto found = state.libraries.find (win32standin::canonicalLibraryName (lpLibFileName != nullptr ? lpLibFileName : ""));
    if (found == state.libraries.end() || ! found->second.present)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    // `loaded` is the current reference count, and `loads` and `frees` are running totals kept for
    // tests.
    ++found->second.loaded;
    ++found->second.loads;
    return found->second.module;
}

FARPROC WINAPI GetProcAddress (HMODULE hModule, LPCSTR lpProcName)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto* library = libraryOf (state, hModule);
    if (library == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return nullptr;
    }

    // Names listed in missingEntryPoints are reported as ERROR_PROC_NOT_FOUND even when the
    // library exports them.
    if (lpProcName != nullptr && state.missingEntryPoints.count (lpProcName) == 0)
        for (const auto& entry : library->exports())
            if (std::strcmp (entry.name, lpProcName) == 0)
                return entry.address;

    SetLastError (ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary (HMODULE hLibModule)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    auto* library = libraryOf (state, hLibModule);
    if (library == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    // Once `loaded` reaches 0 the library no longer matches, and a further FreeLibrary fails with
    // ERROR_INVALID_HANDLE.
    --library->loaded;
    ++library->frees;
    return TRUE;
}

HANDLE WINAPI CreateFileA (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                           DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    auto& state = StandinState::get();
    // An injected failure returns without setting the last error.
    if (state.callFails ("CreateFileA"))
        return INVALID_HANDLE_VALUE;

    int deviceId = 0, interfaceIndex = 0;
    if (lpFileName == nullptr || ! win32standin::parseInterfacePath (lpFileName, deviceId, interfaceIndex))
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only OPEN_EXISTING with read and/or write access is accepted; any other access bit gives
    // ERROR_INVALID_PARAMETER.
    if (dwCreationDisposition != OPEN_EXISTING || (dwDesiredAccess & ~(GENERIC_READ | GENERIC_WRITE)) != 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    std::shared_ptr<usbsim::Device> device;
    {
        // The state mutex is held only for the device lookup, and openInterface below runs without
        // it.
        std::lock_guard<std::mutex> lock (state.mutex);
        device = state.deviceById (deviceId);
    }
    // An unknown device id, a detached device or an index past its interfaces all read as a
    // missing file.
    if (device == nullptr || ! device->isAttached() || interfaceIndex >= (int) device->config().interfaces.size())
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // WinUSB opens an interface for one holder only, whatever the share mode asks.
    if (! device->openInterface (interfaceIndex))
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    std::lock_guard<std::mutex> lock (state.mutex);
    auto* handle = state.newHandle();
    // The creation flags are kept with the file entry.
    state.files[handle] = { device, interfaceIndex, dwFlagsAndAttributes };
    state.logHandleCall ("CreateFileA", handle);
    return handle;
}

HANDLE WINAPI CreateEventA (LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    auto* handle = state.newHandle();
    state.events.insert (handle);
    state.logHandleCall ("CreateEventA", handle);
    return handle;
}

BOOL WINAPI CloseHandle (HANDLE hObject)
{
    auto& state = StandinState::get();
    std::shared_ptr<usbsim::Device> device;
    int interfaceIndex = 0;
    {
        std::lock_guard<std::mutex> lock (state.mutex);
        // Events are looked up first, then files. Only a file handle leaves a device claim to give
        // back.
        if (state.events.erase (hObject) == 0)
        {
            const auto file = state.files.find (hObject);
            if (file == state.files.end())
            {
                SetLastError (ERROR_INVALID_HANDLE);
                return FALSE;
            }
            device = file->second.device;
            interfaceIndex = file->second.interfaceIndex;
            state.files.erase (file);
        }
        state.logHandleCall ("CloseHandle", hObject);
    }

    // The interface claim is given back after the state mutex is released.
    if (device != nullptr)
        device->closeInterface (interfaceIndex);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency (LARGE_INTEGER* lpFrequency)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // Without a fixed clock the frequency is 10,000,000, which matches the 100 ns ticks the
    // counter reports below.
    lpFrequency->QuadPart = state.fixedClock ? state.clockFrequency : 10000000;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter (LARGE_INTEGER* lpPerformanceCount)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    if (state.fixedClock)
    {
        lpPerformanceCount->QuadPart = state.clockCount;
        return TRUE;
    }

    // 100 ns ticks, as Windows reports on most machines.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // For example, 1.5 s of steady-clock time reads as 15,000,000.
    lpPerformanceCount->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds> (now).count() / 100;
    return TRUE;
}

} // extern "C"
