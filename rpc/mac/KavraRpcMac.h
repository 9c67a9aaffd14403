#pragma once

#include "rpc/KavraRpcCore.h"

#include <IOKit/usb/IOUSBLib.h>
#include <mach/mach_time.h>

#include <cstddef>

class MacIf;

// The macOS service: devices are found and reached through IOKit's USB plug-ins.
class KavraRpcMac : public KavraRpcCore
{
public:
    ~KavraRpcMac() override;

    Enumerator* EnumerateCompatibleDevices (uint16_t vendorID, uint16_t productID) override;
    double getTimeStamp() const override;

    class Enumerator_Mac;
    class UsbDevice_Mac;

    // A string descriptor (language 0) as NUL-terminated 8-bit text in a new
    // array that the caller frees with array delete; null when there is none.
    static char* getAllocatedString (IOUSBDeviceInterface500** device, UInt8 index);

private:
    friend KavraRpc* createRpc();
    KavraRpcMac();

    // GET_DESCRIPTOR for a string with language ID 0; received is the done length.
    static bool readStringDescriptor (IOUSBDeviceInterface500** device, UInt8 index, UInt8* buffer, UInt16 length,
                                      UInt32& received);
    // The low byte of each 16-bit unit received after the header, up to the
    // first NUL and at most maxChars; text needs maxChars + 1 bytes.
    static size_t descriptorText (const UInt8* descriptor, UInt32 received, size_t maxChars, char* text);

    mach_timebase_info_data_t timebase { 1, 1 };
    double secondsPerTick = 0.0;
    MacIf* platform = nullptr;
};
