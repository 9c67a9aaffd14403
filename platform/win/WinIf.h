#pragma once

#include <windows.h>
#include <winusb.h>
#include <setupapi.h>

// The process-wide platform state: WINUSB.DLL and SETUPAPI.DLL, loaded at run
// time and shared by every live service. The program does not link against
// either library; it calls them only through the pointers below, which are
// valid while at least one holder lives.
class WinIf
{
public:
    // The token of the state, one holder more; null when a library or one of
    // its entry points is missing.
    static WinIf* acquire();
    // One holder less; the last one unloads both libraries.
    static void release (WinIf* token);

    static int RefCount;
    static WinIf* theIf;
    static HMODULE hWinUsb;
    static HMODULE hSetupApi;

    static decltype (&::WinUsb_Initialize) WinUsb_Initialize;
    static decltype (&::WinUsb_Free) WinUsb_Free;
    static decltype (&::WinUsb_GetAssociatedInterface) WinUsb_GetAssociatedInterface;
    static decltype (&::WinUsb_GetDescriptor) WinUsb_GetDescriptor;
    static decltype (&::WinUsb_QueryInterfaceSettings) WinUsb_QueryInterfaceSettings;
    static decltype (&::WinUsb_QueryDeviceInformation) WinUsb_QueryDeviceInformation;
    static decltype (&::WinUsb_SetCurrentAlternateSetting) WinUsb_SetCurrentAlternateSetting;
    static decltype (&::WinUsb_GetCurrentAlternateSetting) WinUsb_GetCurrentAlternateSetting;
    static decltype (&::WinUsb_QueryPipe) WinUsb_QueryPipe;
    static decltype (&::WinUsb_SetPipePolicy) WinUsb_SetPipePolicy;
    static decltype (&::WinUsb_GetPipePolicy) WinUsb_GetPipePolicy;
    static decltype (&::WinUsb_ReadPipe) WinUsb_ReadPipe;
    static decltype (&::WinUsb_WritePipe) WinUsb_WritePipe;
    static decltype (&::WinUsb_ControlTransfer) WinUsb_ControlTransfer;
    static decltype (&::WinUsb_ResetPipe) WinUsb_ResetPipe;
    static decltype (&::WinUsb_AbortPipe) WinUsb_AbortPipe;
    static decltype (&::WinUsb_FlushPipe) WinUsb_FlushPipe;
    static decltype (&::WinUsb_SetPowerPolicy) WinUsb_SetPowerPolicy;
    static decltype (&::WinUsb_GetPowerPolicy) WinUsb_GetPowerPolicy;
    static decltype (&::WinUsb_GetOverlappedResult) WinUsb_GetOverlappedResult;
    static decltype (&::WinUsb_ParseConfigurationDescriptor) WinUsb_ParseConfigurationDescriptor;
    static decltype (&::WinUsb_ParseDescriptors) WinUsb_ParseDescriptors;

    static decltype (&::SetupDiGetClassDevsA) SetupDiGetClassDevsA;
    static decltype (&::SetupDiEnumDeviceInterfaces) SetupDiEnumDeviceInterfaces;
    static decltype (&::SetupDiGetDeviceInterfaceDetailA) SetupDiGetDeviceInterfaceDetailA;
    static decltype (&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList;
    static decltype (&::SetupDiEnumDeviceInfo) SetupDiEnumDeviceInfo;
    static decltype (&::SetupDiGetDevicePropertyW) SetupDiGetDevicePropertyW;
    static decltype (&::SetupDiGetDeviceRegistryPropertyA) SetupDiGetDeviceRegistryPropertyA;

    // One entry point of a library: its name and where its address goes. A
    // table ends with an entry whose members are both null.
    struct EntryPoint
    {
        const char* name;
        void (*store) (FARPROC address);
    };

    static const EntryPoint winUsbFunctions[];
    static const EntryPoint setupApiFunctions[];

private:
    WinIf() = default;

    static HMODULE load (const char* library, const EntryPoint* functions);
};
