#pragma once

#include "KavraRpcWin.h"

#include <winusb.h>

// One opened RPC interface: the device interface file, its WinUSB handle and
// the first bulk pipe of each direction. Transfers are overlapped but waited
// for at once, so the device serves one transaction at a time.
class KavraRpcWin::UsbDevice_Win : public KavraRpcCore::UsbDevice_Core
{
public:
    // Takes over both handles; reads the identity and strings from the device.
    UsbDevice_Win (WinIf* platform, HANDLE fileHandle, WINUSB_INTERFACE_HANDLE winUsbHandle, UCHAR inPipe,
                   UCHAR outPipe);
    ~UsbDevice_Win() override;

protected:
    void prepareInPipe() override;
    bool writePipe (const void* bytes, uint32_t count) override;
    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override;

private:
    // The string descriptor's text, one byte per UTF-16 unit; null when absent.
    char* getAllocatedString (UCHAR index);

    UCHAR deviceDescriptor[18] {};
    OVERLAPPED readOverlapped {};
    OVERLAPPED writeOverlapped {};
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    WinIf* platform;
    HANDLE fileHandle;
    WINUSB_INTERFACE_HANDLE winUsbHandle;
    UCHAR inPipe;
    UCHAR outPipe;
};
