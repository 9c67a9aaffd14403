/*
 * Describes the WinUSB interface as plain C: opaque interface handles, pipe and setup-packet
 * records, byte-exact USB descriptor layouts, and the function prototypes. The prototypes fix the
 * exact signatures that function pointers fetched by name must be cast to. The descriptor structs
 * are packed so they can be laid directly over raw descriptor bytes returned by
 * WinUsb_GetDescriptor. WinUsb_ParseConfigurationDescriptor and WinUsb_ParseDescriptors then walk
 * those bytes. All of these sizes and offsets build on the fixed widths set in windows.h.
 */
#pragma once

// WinUSB as the stand-in serves it. The program reaches these functions only
// through GetProcAddress on "WINUSB.DLL".

#include <windows.h>

// Opaque; it is produced by WinUsb_Initialize or WinUsb_GetAssociatedInterface and passed to every
// other call until WinUsb_Free.
typedef PVOID WINUSB_INTERFACE_HANDLE;
typedef WINUSB_INTERFACE_HANDLE* PWINUSB_INTERFACE_HANDLE;

// Standard USB descriptor type codes, passed as DescriptorType to WinUsb_GetDescriptor and
// WinUsb_ParseDescriptors and compared with bDescriptorType.
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

// The declaration order gives Control 0, Isochronous 1, Bulk 2 and Interrupt 3, the same numbering
// as the transfer-type bits of a USB endpoint's bmAttributes.
typedef enum _USBD_PIPE_TYPE
{
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt
} USBD_PIPE_TYPE;

typedef struct _WINUSB_PIPE_INFORMATION
{
    USBD_PIPE_TYPE PipeType;
    // In WinUSB the pipe id is the endpoint address, with bit 7 set for IN endpoints; it is what
    // the pipe calls take as PipeID.
    UCHAR PipeId;
    USHORT MaximumPacketSize;
    UCHAR Interval;
} WINUSB_PIPE_INFORMATION, *PWINUSB_PIPE_INFORMATION;

#pragma pack(push, 1)
// With one-byte packing this struct is exactly the 8 bytes of a USB setup stage (1 + 1 + 2 + 2 +
// 2).
typedef struct _WINUSB_SETUP_PACKET
{
    UCHAR RequestType;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    // Bytes expected in the data stage; it should not exceed the BufferLength passed alongside.
    USHORT Length;
} WINUSB_SETUP_PACKET, *PWINUSB_SETUP_PACKET;

// Just the two bytes every descriptor begins with, so a walker can step from one descriptor to the
// next by bLength without knowing its type.
typedef struct _USB_COMMON_DESCRIPTOR
{
    UCHAR bLength;
    UCHAR bDescriptorType;
} USB_COMMON_DESCRIPTOR, *PUSB_COMMON_DESCRIPTOR;

// Packed to 9 bytes, the USB size of this descriptor; unpacked, the USHORT would pad sizeof to 10.
typedef struct _USB_CONFIGURATION_DESCRIPTOR
{
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Counts this descriptor plus every interface, endpoint and other descriptor that follows it,
    // so it bounds any walk over the configuration bytes.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;

// All single bytes, 9 in total, so it maps onto an interface descriptor in the raw configuration
// bytes.
typedef struct _USB_INTERFACE_DESCRIPTOR
{
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;
#pragma pack(pop)

// Each function returns FALSE on failure and leaves the reason for GetLastError, which is how
// callers are expected to tell failures apart.
extern "C"
{
BOOL WINAPI WinUsb_Initialize (HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle);
BOOL WINAPI WinUsb_Free (WINUSB_INTERFACE_HANDLE InterfaceHandle);
BOOL WINAPI WinUsb_GetAssociatedInterface (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AssociatedInterfaceIndex,
                                           PWINUSB_INTERFACE_HANDLE AssociatedInterfaceHandle);
BOOL WINAPI WinUsb_GetDescriptor (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                  USHORT LanguageID, PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred);
BOOL WINAPI WinUsb_QueryInterfaceSettings (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                           PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor);
BOOL WINAPI WinUsb_QueryDeviceInformation (WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG InformationType,
                                           PULONG BufferLength, PVOID Buffer);
BOOL WINAPI WinUsb_SetCurrentAlternateSetting (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR SettingNumber);
BOOL WINAPI WinUsb_GetCurrentAlternateSetting (WINUSB_INTERFACE_HANDLE InterfaceHandle, PUCHAR SettingNumber);
BOOL WINAPI WinUsb_QueryPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber, UCHAR PipeIndex,
                              PWINUSB_PIPE_INFORMATION PipeInformation);
BOOL WINAPI WinUsb_SetPipePolicy (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, ULONG PolicyType,
                                  ULONG ValueLength, PVOID Value);
BOOL WINAPI WinUsb_GetPipePolicy (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, ULONG PolicyType,
                                  PULONG ValueLength, PVOID Value);
// With a non-null Overlapped, WinUSB may return FALSE with ERROR_IO_PENDING; the transfer then
// finishes through WinUsb_GetOverlappedResult, and the buffer must stay valid until then.
BOOL WINAPI WinUsb_ReadPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                             PULONG LengthTransferred, LPOVERLAPPED Overlapped);
BOOL WINAPI WinUsb_WritePipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                              PULONG LengthTransferred, LPOVERLAPPED Overlapped);
// The setup packet is passed by value, eight packed bytes; only the data stage goes through
// Buffer.
BOOL WINAPI WinUsb_ControlTransfer (WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket,
                                    PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred,
                                    LPOVERLAPPED Overlapped);
BOOL WINAPI WinUsb_ResetPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID);
BOOL WINAPI WinUsb_AbortPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID);
BOOL WINAPI WinUsb_FlushPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID);
BOOL WINAPI WinUsb_SetPowerPolicy (WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG PolicyType, ULONG ValueLength,
                                   PVOID Value);
BOOL WINAPI WinUsb_GetPowerPolicy (WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG PolicyType, PULONG ValueLength,
                                   PVOID Value);
// bWait TRUE blocks until the transfer completes; FALSE returns ERROR_IO_INCOMPLETE while it is
// still running.
BOOL WINAPI WinUsb_GetOverlappedResult (WINUSB_INTERFACE_HANDLE InterfaceHandle, LPOVERLAPPED lpOverlapped,
                                        LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Searches from StartPosition within wTotalLength for the first interface descriptor matching
// every filter; a filter of -1 matches any value. The result points into the caller's buffer, or
// is null when nothing matches.
PUSB_INTERFACE_DESCRIPTOR WINAPI WinUsb_ParseConfigurationDescriptor (
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);
// Steps by bLength from StartPosition, staying within TotalLength bytes of DescriptorBuffer, and
// returns the first descriptor whose type matches, or null.
PUSB_COMMON_DESCRIPTOR WINAPI WinUsb_ParseDescriptors (PVOID DescriptorBuffer, ULONG TotalLength,
                                                       PVOID StartPosition, LONG DescriptorType);
}
