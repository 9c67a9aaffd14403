#pragma once

#include "KavraRpcWin.h"

#include <setupapi.h>

// A cursor over the interfaces registered under the RPC interface class. It
// stands on a device only after opening it, so interfaces that cannot be
// opened (unplugged, or held by another program) are never reported.
class KavraRpcWin::Enumerator_Win : public KavraRpc::Enumerator
{
public:
    // vendorID and productID 0xFFFF match any device.
    Enumerator_Win (WinIf* platform, uint16_t vendorID, uint16_t productID);
    ~Enumerator_Win() override;

    UsbDevice* getDevice() override;
    bool next() override;
    bool isValid() const override;

    // The device interface class under which the driver registers the RPC interface.
    static const GUID interfaceClass;

private:
    // INVALID_HANDLE_VALUE when the path is unknown or the open fails.
    HANDLE openInterfaceFile();

    WinIf* platform;
    uint16_t vendorID;
    uint16_t productID;
    int index = -1;
    bool valid = true;
    bool matched = false;
    HDEVINFO deviceInfoSet = nullptr;
    SP_DEVICE_INTERFACE_DATA interfaceData {};
};
