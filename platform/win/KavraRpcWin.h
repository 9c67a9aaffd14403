#pragma once

#include "rpc/KavraRpcCore.h"

#include <windows.h>

class WinIf;

// The Windows service: devices of the RPC interface class over WinUSB and
// SetupAPI, and time stamps from the performance counter.
class KavraRpcWin : public KavraRpcCore
{
public:
    explicit KavraRpcWin (WinIf* platform);
    ~KavraRpcWin() override;

    Enumerator* EnumerateCompatibleDevices (uint16_t vendorID, uint16_t productID) override;
    double getTimeStamp() const override;

    class Enumerator_Win;
    class UsbDevice_Win;

private:
    WinIf* platform;
    LONGLONG frequency = 0;
    double secondsPerTick = 0.0;
};
