#pragma once

// What tests may change or look at in the Win32 stand-in. Nothing here is
// part of the Windows interface; the transport never includes this file.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win32standin
{

// Back to a machine with both libraries and every entry point, immediate
// transfers, the real clock; counters, logs and overrides cleared. Handles that
// are still open stay open.
void reset();

// "WINUSB.DLL" or "SETUPAPI.DLL" (any case): whether LoadLibraryA finds it.
void setLibraryPresent (const std::string& library, bool present);
// An exported name that GetProcAddress does not find.
void setEntryPointMissing (const std::string& name, bool missing);
// A stand-in function (by its Windows name) that fails with ERROR_GEN_FAILURE.
void setCallFailing (const std::string& name, bool failing);

// LoadLibraryA calls that returned the module, FreeLibrary calls on it, and its current load count.
int loadCount (const std::string& library);
int freeCount (const std::string& library);
int loadedCount (const std::string& library);

// Pending: WinUsb_ReadPipe/WritePipe return FALSE with ERROR_IO_PENDING and the
// transfer happens in WinUsb_GetOverlappedResult.
void setTransfersPending (bool pending);

// WinUsb_GetDescriptor answers this descriptor of every device with these bytes.
void setDescriptorOverride (uint8_t type, uint8_t index, const std::vector<uint8_t>& bytes);

// Calls that create or end handles, in order: CreateFileA, CreateEventA,
// WinUsb_Initialize, WinUsb_Free, CloseHandle.
struct HandleCall
{
    std::string call;
    const void* handle;
};
std::vector<HandleCall> handleCalls();

// Kernel handles, WinUSB handles and device information sets now open.
int openHandleCount();

// WinUsb_ReadPipe, WinUsb_WritePipe and WinUsb_FlushPipe calls, in order, with the pipe each named.
struct PipeCall
{
    std::string call;
    UCHAR pipe;
};
std::vector<PipeCall> pipeCalls();

// A fixed performance counter instead of the real clock.
void setPerformanceCounter (LONGLONG frequency, LONGLONG count);

// RT_RCDATA resources of the running executable, by name (matched ignoring case).
void setResource (const std::string& name, std::vector<uint8_t> bytes);
void clearResources();

} // namespace win32standin
