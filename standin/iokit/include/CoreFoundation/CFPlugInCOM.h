/*
 * Declares the COM result, count and pointer types, and the IUnknown entries that start every
 * plug-in function table.
 */
#pragma once

#include <CoreFoundation/CFUUID.h>

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
// Interface IDs are passed by value as their 16 bytes, not by reference.
typedef CFUUIDBytes REFIID;

#define S_OK ((HRESULT) 0x00000000)
#define E_NOINTERFACE ((HRESULT) 0x80000004)

// The first entries of every COM-style function table.
#define IUNKNOWN_C_GUTS                                                                                                \
    void* _reserved;                                                                                                   \
    HRESULT (*QueryInterface) (void* thisPointer, REFIID iid, LPVOID* ppv);                                            \
    ULONG (*AddRef) (void* thisPointer);                                                                               \
    ULONG (*Release) (void* thisPointer)
