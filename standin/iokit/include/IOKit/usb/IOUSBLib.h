/*
 * Declares the plug-in type IDs, the interface IDs, and the device and interface function tables
 * through which the RPC code reaches USB devices. Each table starts with the IUnknown entries.
 * Every entry takes the table handle itself as its first argument, as in (*device)->DeviceRequest
 * (device, &request). A service becomes a table by creating a plug-in with a user-client type ID
 * and then querying that plug-in for the matching 500 interface ID.
 */
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/usb/USB.h>

// Plug-in type for device services; it is paired with kIOUSBDeviceInterfaceID500.
#define kIOUSBDeviceUserClientTypeID                                                                                   \
    CFUUIDGetConstantUUIDWithBytes (NULL, 0x4B, 0x41, 0x56, 0x52, 0x02, 0x00, 0x40, 0x00, 0x80, 0x00, 0x44, 0x45, 0x56,  \
                                    0x55, 0x43, 0x54)
// Plug-in type for interface services; it is paired with kIOUSBInterfaceInterfaceID500.
#define kIOUSBInterfaceUserClientTypeID                                                                                \
    CFUUIDGetConstantUUIDWithBytes (NULL, 0x4B, 0x41, 0x56, 0x52, 0x03, 0x00, 0x40, 0x00, 0x80, 0x00, 0x49, 0x4E, 0x54,  \
                                    0x55, 0x43, 0x54)
#define kIOUSBDeviceInterfaceID500                                                                                     \
    CFUUIDGetConstantUUIDWithBytes (NULL, 0x4B, 0x41, 0x56, 0x52, 0x04, 0x00, 0x40, 0x00, 0x80, 0x00, 0x44, 0x45, 0x56,  \
                                    0x05, 0x00, 0x00)
#define kIOUSBInterfaceInterfaceID500                                                                                  \
    CFUUIDGetConstantUUIDWithBytes (NULL, 0x4B, 0x41, 0x56, 0x52, 0x05, 0x00, 0x40, 0x00, 0x80, 0x00, 0x49, 0x4E, 0x54,  \
                                    0x05, 0x00, 0x00)

// The entries of the device table that this program calls.
typedef struct IOUSBDeviceStruct500
{
    IUNKNOWN_C_GUTS;
    // A control transfer. On success wLenDone tells how many bytes arrived, which may be fewer
    // than wLength.
    IOReturn (*DeviceRequest) (void* self, IOUSBDevRequest* req);
    // Gives an iterator over the device's interface services that match the class, subclass,
    // protocol and alternate setting in req.
    IOReturn (*CreateInterfaceIterator) (void* self, IOUSBFindInterfaceRequest* req, io_iterator_t* iter);
    IOReturn (*USBGetManufacturerStringIndex) (void* self, UInt8* msi);
    IOReturn (*USBGetProductStringIndex) (void* self, UInt8* psi);
    IOReturn (*USBGetSerialNumberStringIndex) (void* self, UInt8* snsi);
} IOUSBDeviceInterface500;

// The entries of the interface table that this program calls.
typedef struct IOUSBInterfaceStruct500
{
    IUNKNOWN_C_GUTS;
    IOReturn (*USBInterfaceOpen) (void* self);
    IOReturn (*USBInterfaceClose) (void* self);
    IOReturn (*GetInterfaceClass) (void* self, UInt8* intfClass);
    IOReturn (*GetInterfaceSubClass) (void* self, UInt8* intfSubClass);
    IOReturn (*GetInterfaceProtocol) (void* self, UInt8* intfProtocol);
    IOReturn (*GetDeviceVendor) (void* self, UInt16* devVendor);
    IOReturn (*GetDeviceProduct) (void* self, UInt16* devProduct);
    IOReturn (*GetDeviceReleaseNumber) (void* self, UInt16* devRelNum);
    IOReturn (*GetNumEndpoints) (void* self, UInt8* intfNumEndpoints);
    IOReturn (*GetPipeProperties) (void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                                   UInt16* maxPacketSize, UInt8* interval);
    IOReturn (*GetPipeStatus) (void* self, UInt8 pipeRef);
    // size goes in as the buffer length and comes back as the number of bytes read.
    IOReturn (*ReadPipe) (void* self, UInt8 pipeRef, void* buf, UInt32* size);
    IOReturn (*WritePipe) (void* self, UInt8 pipeRef, void* buf, UInt32 size);
    IOReturn (*USBInterfaceGetStringIndex) (void* self, UInt8* si);
} IOUSBInterfaceInterface500;
