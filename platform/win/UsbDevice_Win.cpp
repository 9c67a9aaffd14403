/*
 * Serves one opened WinUSB interface to the shared device core: the constructor reads the device
 * descriptor and its three strings, and the pipe methods run single transfers that are each waited
 * for before they return. Reads and writes keep separate OVERLAPPED records and events.
 */
#include "UsbDevice_Win.h"

#include "WinIf.h"

#include <algorithm>

namespace
{
// Descriptor fields are little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t littleEndian16 (const UCHAR* bytes)
{
    return (uint16_t) (bytes[0] | (bytes[1] << 8));
}

// Waits for a transfer that WinUSB left pending; count is then the count of the completed transfer.
bool completed (BOOL started, WINUSB_INTERFACE_HANDLE handle, OVERLAPPED& overlapped, ULONG& count)
{
    // A transfer that finished at once has already set count through its own call.
    if (started)
        return true;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;

    DWORD done = 0;
    // TRUE makes this wait until the transfer ends; count is replaced only on success.
    if (! WinIf::WinUsb_GetOverlappedResult (handle, &overlapped, &done, TRUE))
        return false;
    count = done;
    return true;
}
} // namespace

KavraRpcWin::UsbDevice_Win::UsbDevice_Win (WinIf* platformToken, HANDLE file, WINUSB_INTERFACE_HANDLE winUsb,
                                           UCHAR inPipeId, UCHAR outPipeId)
    : platform (platformToken), fileHandle (file), winUsbHandle (winUsb), inPipe (inPipeId), outPipe (outPipeId)
{
    // Manual-reset events, created signalled.
    readEvent = CreateEventA (nullptr, TRUE, TRUE, nullptr);
    readOverlapped.hEvent = readEvent;
    writeEvent = CreateEventA (nullptr, TRUE, TRUE, nullptr);
    writeOverlapped.hEvent = writeEvent;

    ULONG received = 0;
    // A failed or short descriptor read leaves the identity and string members as they were.
    if (! WinIf::WinUsb_GetDescriptor (winUsbHandle, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, deviceDescriptor,
                                       sizeof (deviceDescriptor), &received)
        || received != sizeof (deviceDescriptor))
        return;

    // Offsets of idVendor, idProduct and bcdDevice in the standard 18-byte device descriptor;
    // bytes 14 to 16 hold the string indices.
    vendorID = littleEndian16 (deviceDescriptor + 8);
    productID = littleEndian16 (deviceDescriptor + 10);
    deviceReleaseNumber = littleEndian16 (deviceDescriptor + 12);
    manufacturerName = getAllocatedString (deviceDescriptor[14]);
    productName = getAllocatedString (deviceDescriptor[15]);
    serialNumber = getAllocatedString (deviceDescriptor[16]);
}

KavraRpcWin::UsbDevice_Win::~UsbDevice_Win()
{
    // Freed before the file handle it was initialized from.
    WinIf::WinUsb_Free (winUsbHandle);
    CloseHandle (fileHandle);
    CloseHandle (readEvent);
    CloseHandle (writeEvent);
}

char* KavraRpcWin::UsbDevice_Win::getAllocatedString (UCHAR index)
{
    // Index 0 means the device offers no such string.
    if (index == 0)
        return nullptr;

    UCHAR descriptor[256];
    ULONG received = 0;
    // Language ID 0 is passed; a descriptor of length 2 or less, or of another type, carries no
    // text.
    if (! WinIf::WinUsb_GetDescriptor (winUsbHandle, USB_STRING_DESCRIPTOR_TYPE, index, 0, descriptor,
                                       sizeof (descriptor), &received)
        || received < 2 || descriptor[0] <= 2 || descriptor[1] != USB_STRING_DESCRIPTOR_TYPE)
        return nullptr;

    // Only bytes that arrived count: a descriptor that claims more would otherwise show stale memory.
    const ULONG length = std::min<ULONG> (descriptor[0], received);
    // Example: bLength 10 with all 10 bytes received gives 4 units; an odd bLength of 9 gives 3.
    const ULONG units = (length - 2) / 2;
    auto* const text = new char[units + 1];
    for (ULONG i = 0; i < units; ++i)
        text[i] = (char) descriptor[2 + 2 * i];
    text[units] = 0;
    return text;
}

void KavraRpcWin::UsbDevice_Win::prepareInPipe()
{
    // Drops whatever WinUSB still holds from an earlier reply.
    WinIf::WinUsb_FlushPipe (winUsbHandle, inPipe);
}

bool KavraRpcWin::UsbDevice_Win::writePipe (const void* bytes, uint32_t count)
{
    ULONG written = 0;
    const BOOL started = WinIf::WinUsb_WritePipe (winUsbHandle, outPipe,
                                                  const_cast<PUCHAR> (static_cast<const UCHAR*> (bytes)), count,
                                                  &written, &writeOverlapped);
    return completed (started, winUsbHandle, writeOverlapped, written);
}

bool KavraRpcWin::UsbDevice_Win::readPipe (void* bytes, uint32_t count, uint32_t& received)
{
    ULONG got = 0;
    const BOOL started = WinIf::WinUsb_ReadPipe (winUsbHandle, inPipe, static_cast<PUCHAR> (bytes), count, &got,
                                                 &readOverlapped);
    // received is left untouched when the read fails.
    if (! completed (started, winUsbHandle, readOverlapped, got))
        return false;
    received = got;
    return true;
}
