#pragma once

#include "IOKitRefs.h"
#include "KavraRpcMac.h"

// Walks the USB device services and opens the RPC interface of each device that has one.
class KavraRpcMac::Enumerator_Mac : public KavraRpc::Enumerator
{
public:
    // Takes over the iterator and stands on its first service.
    Enumerator_Mac (io_iterator_t iterator, uint16_t vendorID, uint16_t productID);
    ~Enumerator_Mac() override;

    UsbDevice* getDevice() override;
    bool next() override;
    bool isValid() const override { return current != 0; }

private:
    // The interface service's interface object, opened, when it is the RPC
    // interface; else empty, with everything it acquired given back.
    static IoInterfaceRef<IOUSBInterfaceInterface500> openRpcInterface (IOUSBDeviceInterface500** device,
                                                                       io_service_t service, UInt8& inPipe,
                                                                       UInt8& outPipe);

    io_iterator_t iterator;
    io_service_t current;
    // Kept as given; on macOS only the interface rules decide.
    [[maybe_unused]] uint16_t vendorID;
    [[maybe_unused]] uint16_t productID;
};
