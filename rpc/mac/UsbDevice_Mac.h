#pragma once

#include "KavraRpcMac.h"

// One opened RPC interface of a device and its two bulk pipes.
class KavraRpcMac::UsbDevice_Mac : public KavraRpcCore::UsbDevice_Core
{
public:
    // Takes over the opened interface; the device object is only read here.
    UsbDevice_Mac (IOUSBDeviceInterface500** device, IOUSBInterfaceInterface500** usbInterface, UInt8 inPipe,
                   UInt8 outPipe);
    ~UsbDevice_Mac() override;

private:
    void prepareInPipe() override;
    bool writePipe (const void* bytes, uint32_t count) override;
    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override;

    IOUSBInterfaceInterface500** usbInterface;
    UInt8 inPipe;
    UInt8 outPipe;
};
