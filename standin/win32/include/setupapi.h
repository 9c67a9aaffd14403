/*
 * Declares the SetupAPI types and the seven functions that enumerate device interfaces by class
 * GUID and read each interface's path and properties. A caller gets an HDEVINFO from
 * SetupDiGetClassDevsA and walks its members with SetupDiEnumDeviceInterfaces by rising
 * MemberIndex. For each member it asks SetupDiGetDeviceInterfaceDetailA for the path, and it ends
 * with SetupDiDestroyDeviceInfoList. Each record begins with cbSize, which the caller fills in
 * before the call.
 */
#pragma once

// SetupAPI as the stand-in serves it. The program reaches these functions
// only through GetProcAddress on "SETUPAPI.DLL". The records have the layout
// of a 64-bit Windows, whose size checks the stand-in applies.

#include <windows.h>

// An opaque pointer. The caller only passes it back to the functions below.
typedef PVOID HDEVINFO;

// Flags for SetupDiGetClassDevsA, combined with bitwise OR.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Bits reported in the Flags field of SP_DEVICE_INTERFACE_DATA.
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

typedef GUID DEVPROPGUID;
typedef ULONG DEVPROPID;
typedef ULONG DEVPROPTYPE;

typedef struct _DEVPROPKEY
{
    DEVPROPGUID fmtid;
    DEVPROPID pid;
} DEVPROPKEY;

// With a 64-bit layout, Reserved is 8-byte aligned after 24 bytes of fields, so sizeof is 32.
typedef struct _SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

// Same layout as SP_DEVINFO_DATA, so sizeof is also 32 on a 64-bit build.
typedef struct _SP_DEVICE_INTERFACE_DATA
{
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

// A variable-length record. cbSize holds sizeof of this struct (8 with padding), while the buffer
// passed in is larger so that it can hold the whole path.
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A
{
    DWORD cbSize;
    CHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

extern "C"
{
HDEVINFO WINAPI SetupDiGetClassDevsA (CONST GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
BOOL WINAPI SetupDiEnumDeviceInterfaces (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                         CONST GUID* InterfaceClassGuid, DWORD MemberIndex,
                                         PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA (HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                              PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                              DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                              PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiDestroyDeviceInfoList (HDEVINFO DeviceInfoSet);
BOOL WINAPI SetupDiEnumDeviceInfo (HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDevicePropertyW (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                       PBYTE PropertyBuffer, DWORD PropertyBufferSize, PDWORD RequiredSize,
                                       DWORD Flags);
BOOL WINAPI SetupDiGetDeviceRegistryPropertyA (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                               DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                               DWORD PropertyBufferSize, PDWORD RequiredSize);
}
