/*
 * Declares only types, constants and C-linkage prototypes, so Windows-style code can compile on
 * another host; each call binds at link time to a definition with the same unmangled name. The
 * integer aliases use fixed-width types so that DWORD, ULONG and LONG stay 32 bits whatever the
 * host's long is. The *_PTR aliases are the exception: they follow the host pointer width. WINAPI
 * expands to nothing, so no calling convention is forced onto the prototypes or onto the FARPROC
 * pointer type.
 */
#pragma once

// The part of the Win32 kernel interface that the Windows transport uses,
// served by the stand-in over the simulated USB bus. Widths follow Windows,
// not the host: DWORD and ULONG are 32 bits, LONG too.

#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
typedef char CHAR;
typedef unsigned short USHORT;
typedef unsigned short WORD;
// Fixed at 32 bits, so any struct built from DWORD fields keeps the same layout on 64-bit hosts
// where long is 64 bits.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// Pointer-sized on the host, unlike DWORD, because these must round-trip a pointer value, for
// example INVALID_HANDLE_VALUE below.
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;

typedef void* PVOID;
typedef void* LPVOID;
typedef BYTE* PBYTE;
typedef UCHAR* PUCHAR;
typedef ULONG* PULONG;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef const CHAR* PCSTR;
typedef const CHAR* LPCSTR;
typedef CHAR* LPSTR;

typedef void* HANDLE;
// Each handle kind points to its own incomplete struct, so passing an HWND where an HMODULE is
// expected fails to compile; HANDLE stays void* and converts freely.
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;

typedef INT_PTR (WINAPI* FARPROC)();

// WCHAR takes the host's wchar_t width, which need not match the 16-bit WCHAR of Windows.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;

// Packs a 16-bit resource id into a pointer value: MAKEINTRESOURCEW (10) is the pointer 10, and
// the WORD cast drops any bits above 16. IS_INTRESOURCE tells such ids apart from real string
// pointers by requiring every bit above the low 16 to be zero, so 10 passes and 0x10000 does not.
#define MAKEINTRESOURCEW(i) ((LPWSTR) (ULONG_PTR) (WORD) (i))
#define IS_INTRESOURCE(r) ((((ULONG_PTR) (r)) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEW (10)

#define TRUE 1
#define FALSE 0
#define CONST const
#define ANYSIZE_ARRAY 1

// All bits set, not null, is the failure value of CreateFileA; callers must compare against this
// rather than against nullptr.
#define INVALID_HANDLE_VALUE ((HANDLE) (LONG_PTR) -1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3
#define FILE_FLAG_OVERLAPPED 0x40000000u

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_INVALID_USER_BUFFER 1784L

typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

// LowPart and HighPart overlay the low and high halves of QuadPart only on a little-endian host,
// since the union simply shares storage.
typedef union _LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _OVERLAPPED
{
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // Offset/OffsetHigh and Pointer share the same storage, so setting one overwrites the other.
    union
    {
        struct
        {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// C linkage keeps the names unmangled, so they match the symbol names the definitions are linked
// under.
extern "C"
{
HMODULE WINAPI LoadLibraryA (LPCSTR lpLibFileName);
FARPROC WINAPI GetProcAddress (HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary (HMODULE hLibModule);

HANDLE WINAPI CreateFileA (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                           LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                           DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE WINAPI CreateEventA (LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                            BOOL bInitialState, LPCSTR lpName);
BOOL WINAPI CloseHandle (HANDLE hObject);

DWORD WINAPI GetLastError();
void WINAPI SetLastError (DWORD dwErrCode);

HRSRC WINAPI FindResourceExW (HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
DWORD WINAPI SizeofResource (HMODULE hModule, HRSRC hResInfo);
HGLOBAL WINAPI LoadResource (HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource (HGLOBAL hResData);

int WINAPI WinMain (HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// Elapsed seconds are the counter difference divided by the frequency: 3,000,000 ticks at a
// frequency of 1,000,000 is 3 s.
BOOL WINAPI QueryPerformanceCounter (LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency (LARGE_INTEGER* lpFrequency);
}
