#pragma once

// The stand-in's process-wide state: its handle tables and the settings that
// tests change. Guarded by one mutex, never held across a usbsim transfer.

#include "Win32Standin.h"
#include "usbsim/SimDevice.h"

#include <setupapi.h>
#include <winusb.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace win32standin
{

struct FileObject
{
    std::shared_ptr<usbsim::Device> device;
    int interfaceIndex = 0;
    DWORD flags = 0;
};

struct InterfaceObject
{
    std::shared_ptr<usbsim::Device> device;
    int interfaceIndex = 0;
};

struct PendingTransfer
{
    void* handle = nullptr;   // the WinUSB handle that issued it
    std::shared_ptr<usbsim::Device> device;
    bool in = false;
    UCHAR pipe = 0;
    PUCHAR buffer = nullptr;
    ULONG length = 0;
};

struct DeviceInfoSet
{
    GUID classGuid {};
    std::vector<std::string> paths;
    std::vector<bool> attached;
};

// The names each library exports, with the stand-in's functions behind them.
struct Export
{
    const char* name;
    FARPROC address;
};
const std::vector<Export>& winUsbExports();
const std::vector<Export>& setupApiExports();

struct Library
{
    HMODULE module = nullptr;
    const std::vector<Export>& (*exports)() = nullptr;
    int loaded = 0;
    int loads = 0;
    int frees = 0;
    bool present = true;
};

class StandinState
{
public:
    static StandinState& get();

    // A fresh handle value, never null nor INVALID_HANDLE_VALUE.
    void* newHandle();

    // Stable numbers for the bus's devices, used in their interface paths.
    int deviceId (const std::shared_ptr<usbsim::Device>& device);
    std::shared_ptr<usbsim::Device> deviceById (int id) const;

    // True (and the last error set) when a test made this call fail.
    bool callFails (const char* name);

    void logHandleCall (const char* call, const void* handle);

    std::mutex mutex;

    std::map<void*, FileObject> files;
    std::set<void*> events;
    std::map<void*, InterfaceObject> interfaces;
    std::map<void*, DeviceInfoSet> infoSets;
    std::map<LPOVERLAPPED, PendingTransfer> pending;

    std::map<std::string, Library> libraries;
    std::set<std::string> missingEntryPoints;
    std::set<std::string> failingCalls;
    bool transfersPending = false;
    std::map<std::pair<UCHAR, UCHAR>, std::vector<uint8_t>> descriptorOverrides;
    std::vector<HandleCall> handleCalls;
    std::vector<PipeCall> pipeCalls;
    bool fixedClock = false;
    LONGLONG clockFrequency = 0;
    LONGLONG clockCount = 0;

private:
    StandinState();

    uintptr_t nextHandle = 0x1000;
    std::vector<std::weak_ptr<usbsim::Device>> knownDevices;
};

template <typename Function>
FARPROC exportOf (Function* function)
{
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<FARPROC> (reinterpret_cast<void (*)()> (function));
}

// Library names compare without case, as Windows does.
std::string canonicalLibraryName (const std::string& name);

// "{72B7FC1C-...}" into a GUID; false for any other text.
bool parseGuid (const std::string& text, GUID& guid);
bool sameGuid (const GUID& a, const GUID& b);

// The device interface path of an interface of a bus device, and back.
std::string interfacePath (int deviceId, int interfaceIndex, const usbsim::DeviceConfig& config);
bool parseInterfacePath (const std::string& path, int& deviceId, int& interfaceIndex);

} // namespace win32standin
