/*
 * Declares the USB transfer-type and direction codes, the wildcard for interface searches, the
 * stall result, and the control request and interface search records.
 */
#pragma once

#include <IOKit/IOReturn.h>
#include <MacTypes.h>

enum
{
    kUSBControl = 0,
    kUSBIsoc = 1,
    kUSBBulk = 2,
    kUSBInterrupt = 3,
    kUSBAnyType = 0xFF
};

enum
{
    kUSBOut = 0,
    kUSBIn = 1,
    kUSBNone = 2,
    kUSBAnyDirn = 3
};

enum
{
    /* Any field of IOUSBFindInterfaceRequest set to this value matches every value. */
    kIOUSBFindInterfaceDontCare = 0xFFFF
};

#define kIOUSBPipeStalled ((IOReturn) 0xe000404f)

typedef struct
{
    UInt8 bmRequestType;
    UInt8 bRequest;
    UInt16 wValue;
    UInt16 wIndex;
    UInt16 wLength;
    void* pData;
    UInt32 wLenDone;
} IOUSBDevRequest;

typedef struct
{
    UInt16 bInterfaceClass;
    UInt16 bInterfaceSubClass;
    UInt16 bInterfaceProtocol;
    UInt16 bAlternateSetting;
} IOUSBFindInterfaceRequest;
