/*
 * Defines the shared platform state and fills its function pointers from WINUSB.DLL and
 * SETUPAPI.DLL at run time. acquire loads each library through a table of name and store-function
 * pairs, creates the single token once both have loaded, and counts holders; release counts them
 * down and, at zero, unloads both libraries and deletes the token. Every pointer stays null until
 * load stores an address into it.
 */
#include "WinIf.h"

#include <type_traits>

// Number of successful acquire calls not yet matched by release.
int WinIf::RefCount = 0;
WinIf* WinIf::theIf = nullptr;
HMODULE WinIf::hWinUsb = nullptr;
HMODULE WinIf::hSetupApi = nullptr;

// Each pointer has the exact type of the library function it stands for, so calls through it are
// type-checked like direct calls.
decltype (&::WinUsb_Initialize) WinIf::WinUsb_Initialize = nullptr;
decltype (&::WinUsb_Free) WinIf::WinUsb_Free = nullptr;
decltype (&::WinUsb_GetAssociatedInterface) WinIf::WinUsb_GetAssociatedInterface = nullptr;
decltype (&::WinUsb_GetDescriptor) WinIf::WinUsb_GetDescriptor = nullptr;
decltype (&::WinUsb_QueryInterfaceSettings) WinIf::WinUsb_QueryInterfaceSettings = nullptr;
decltype (&::WinUsb_QueryDeviceInformation) WinIf::WinUsb_QueryDeviceInformation = nullptr;
decltype (&::WinUsb_SetCurrentAlternateSetting) WinIf::WinUsb_SetCurrentAlternateSetting = nullptr;
decltype (&::WinUsb_GetCurrentAlternateSetting) WinIf::WinUsb_GetCurrentAlternateSetting = nullptr;
decltype (&::WinUsb_QueryPipe) WinIf::WinUsb_QueryPipe = nullptr;
decltype (&::WinUsb_SetPipePolicy) WinIf::WinUsb_SetPipePolicy = nullptr;
decltype (&::WinUsb_GetPipePolicy) WinIf::WinUsb_GetPipePolicy = nullptr;
decltype (&::WinUsb_ReadPipe) WinIf::WinUsb_ReadPipe = nullptr;
decltype (&::WinUsb_WritePipe) WinIf::WinUsb_WritePipe = nullptr;
decltype (&::WinUsb_ControlTransfer) WinIf::WinUsb_ControlTransfer = nullptr;
decltype (&::WinUsb_ResetPipe) WinIf::WinUsb_ResetPipe = nullptr;
decltype (&::WinUsb_AbortPipe) WinIf::WinUsb_AbortPipe = nullptr;
decltype (&::WinUsb_FlushPipe) WinIf::WinUsb_FlushPipe = nullptr;
decltype (&::WinUsb_SetPowerPolicy) WinIf::WinUsb_SetPowerPolicy = nullptr;
decltype (&::WinUsb_GetPowerPolicy) WinIf::WinUsb_GetPowerPolicy = nullptr;
decltype (&::WinUsb_GetOverlappedResult) WinIf::WinUsb_GetOverlappedResult = nullptr;
decltype (&::WinUsb_ParseConfigurationDescriptor) WinIf::WinUsb_ParseConfigurationDescriptor = nullptr;
decltype (&::WinUsb_ParseDescriptors) WinIf::WinUsb_ParseDescriptors = nullptr;

decltype (&::SetupDiGetClassDevsA) WinIf::SetupDiGetClassDevsA = nullptr;
decltype (&::SetupDiEnumDeviceInterfaces) WinIf::SetupDiEnumDeviceInterfaces = nullptr;
decltype (&::SetupDiGetDeviceInterfaceDetailA) WinIf::SetupDiGetDeviceInterfaceDetailA = nullptr;
decltype (&::SetupDiDestroyDeviceInfoList) WinIf::SetupDiDestroyDeviceInfoList = nullptr;
decltype (&::SetupDiEnumDeviceInfo) WinIf::SetupDiEnumDeviceInfo = nullptr;
decltype (&::SetupDiGetDevicePropertyW) WinIf::SetupDiGetDevicePropertyW = nullptr;
decltype (&::SetupDiGetDeviceRegistryPropertyA) WinIf::SetupDiGetDeviceRegistryPropertyA = nullptr;

namespace
{
// The template parameter is a reference to one static pointer, so each instantiation is a distinct
// plain function that the tables can point to.
template <auto& slot>
void storeAddress (FARPROC address)
{
    // Through the generic function type, which converts to any other without a warning.
    slot = reinterpret_cast<std::remove_reference_t<decltype (slot)>> (reinterpret_cast<void (*)()> (address));
}
} // namespace

// load walks this table in order and stops at the closing entry with a null store.
const WinIf::EntryPoint WinIf::winUsbFunctions[] = {
    { "WinUsb_Initialize", &storeAddress<WinIf::WinUsb_Initialize> },
    { "WinUsb_Free", &storeAddress<WinIf::WinUsb_Free> },
    { "WinUsb_GetAssociatedInterface", &storeAddress<WinIf::WinUsb_GetAssociatedInterface> },
    { "WinUsb_GetDescriptor", &storeAddress<WinIf::WinUsb_GetDescriptor> },
    { "WinUsb_QueryInterfaceSettings", &storeAddress<WinIf::WinUsb_QueryInterfaceSettings> },
    { "WinUsb_QueryDeviceInformation", &storeAddress<WinIf::WinUsb_QueryDeviceInformation> },
    { "WinUsb_SetCurrentAlternateSetting", &storeAddress<WinIf::WinUsb_SetCurrentAlternateSetting> },
    { "WinUsb_GetCurrentAlternateSetting", &storeAddress<WinIf::WinUsb_GetCurrentAlternateSetting> },
    { "WinUsb_QueryPipe", &storeAddress<WinIf::WinUsb_QueryPipe> },
    { "WinUsb_SetPipePolicy", &storeAddress<WinIf::WinUsb_SetPipePolicy> },
    { "WinUsb_GetPipePolicy", &storeAddress<WinIf::WinUsb_GetPipePolicy> },
    { "WinUsb_ReadPipe", &storeAddress<WinIf::WinUsb_ReadPipe> },
    { "WinUsb_WritePipe", &storeAddress<WinIf::WinUsb_WritePipe> },
    { "WinUsb_ControlTransfer", &storeAddress<WinIf::WinUsb_ControlTransfer> },
    { "WinUsb_ResetPipe", &storeAddress<WinIf::WinUsb_ResetPipe> },
    { "WinUsb_AbortPipe", &storeAddress<WinIf::WinUsb_AbortPipe> },
    { "WinUsb_FlushPipe", &storeAddress<WinIf::WinUsb_FlushPipe> },
    { "WinUsb_SetPowerPolicy", &storeAddress<WinIf::WinUsb_SetPowerPolicy> },
    { "WinUsb_GetPowerPolicy", &storeAddress<WinIf::WinUsb_GetPowerPolicy> },
    { "WinUsb_GetOverlappedResult", &storeAddress<WinIf::WinUsb_GetOverlappedResult> },
    { "WinUsb_ParseConfigurationDescriptor", &storeAddress<WinIf::WinUsb_ParseConfigurationDescriptor> },
    { "WinUsb_ParseDescriptors", &storeAddress<WinIf::WinUsb_ParseDescriptors> },
    { nullptr, nullptr },
};

// Same layout and closing entry as the WinUSB table.
const WinIf::EntryPoint WinIf::setupApiFunctions[] = {
    { "SetupDiGetClassDevsA", &storeAddress<WinIf::SetupDiGetClassDevsA> },
    { "SetupDiEnumDeviceInterfaces", &storeAddress<WinIf::SetupDiEnumDeviceInterfaces> },
    { "SetupDiGetDeviceInterfaceDetailA", &storeAddress<WinIf::SetupDiGetDeviceInterfaceDetailA> },
    { "SetupDiDestroyDeviceInfoList", &storeAddress<WinIf::SetupDiDestroyDeviceInfoList> },
    { "SetupDiEnumDeviceInfo", &storeAddress<WinIf::SetupDiEnumDeviceInfo> },
    { "SetupDiGetDevicePropertyW", &storeAddress<WinIf::SetupDiGetDevicePropertyW> },
    { "SetupDiGetDeviceRegistryPropertyA", &storeAddress<WinIf::SetupDiGetDeviceRegistryPropertyA> },
    { nullptr, nullptr },
};

HMODULE WinIf::load (const char* library, const EntryPoint* functions)
{
    // Null when the library cannot be found or loaded; no pointer is touched then.
    const HMODULE module = LoadLibraryA (library);
    if (module == nullptr)
        return nullptr;

    // All or nothing: a library that lacks one entry point is not used at all.
    for (auto* entry = functions; entry->store != nullptr; ++entry)
    {
        const FARPROC address = GetProcAddress (module, entry->name);
        // The address is stored before the check, so a missing entry point leaves its pointer
        // null.
        entry->store (address);
        if (address == nullptr)
        {
            FreeLibrary (module);
            return nullptr;
        }
    }
    return module;
}

WinIf* WinIf::acquire()
{
    // The token is created only once, when both libraries are present; later calls only count.
    if (theIf == nullptr)
    {
        // A library that loaded stays loaded, so a later attempt loads only the missing one.
        if (hWinUsb == nullptr)
            hWinUsb = load ("WINUSB.DLL", winUsbFunctions);
        if (hSetupApi == nullptr)
            hSetupApi = load ("SETUPAPI.DLL", setupApiFunctions);
        // On failure RefCount is unchanged, so release must not be called for this attempt.
        if (hWinUsb == nullptr || hSetupApi == nullptr)
            return nullptr;

        // The constructor is private: acquire is the only way to get a token.
        theIf = new WinIf;
    }

    ++RefCount;
    return theIf;
}

void WinIf::release (WinIf* token)
{
    // The count is shared by all holders; only the call that brings it to zero goes on.
    if (--RefCount != 0)
        return;

    // Both libraries are unloaded together, since acquire never hands out a token while only one
    // is loaded.
    FreeLibrary (hWinUsb);
    hWinUsb = nullptr;
    FreeLibrary (hSetupApi);
    hSetupApi = nullptr;
    // Cleared so that the next acquire loads both libraries again and creates a new token.
    theIf = nullptr;
    // The token passed by the last holder is deleted; it is the same object acquire returned to
    // every holder.
    delete token;
}
