#pragma once

// What the test WINUSB.DLL, which holds the simulated bus, tells the test
// SETUPAPI.DLL: the device paths of the simulated interfaces of a class.

#include <windows.h>

// The path of the index-th simulated interface listed under interfaceClass
// (counted over the bus's devices in order), with whether its device is
// attached. FALSE with ERROR_NO_MORE_ITEMS past the last one, with
// ERROR_INSUFFICIENT_BUFFER when the path does not fit.
extern "C" typedef BOOL (WINAPI* UsbSimInterfacePathFunction) (const GUID* interfaceClass, DWORD index, char* path,
                                                               DWORD pathSize, BOOL* attached);

#define USBSIM_INTERFACE_PATH_EXPORT "UsbSim_InterfacePath"
