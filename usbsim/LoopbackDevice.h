#pragma once

#include "SimDevice.h"
#include "rpc/KavraRpcCore.h"

#include <memory>

namespace usbsim
{

// A transport without a platform: the core's pipe operations go straight to a
// simulated device, so the core can be tested without a stand-in.
class LoopbackDevice : public KavraRpcCore::UsbDevice_Core
{
public:
    // Opens the interface exclusively and reads the identity from the descriptors.
    // Null when the interface cannot be opened or lacks a bulk IN and a bulk OUT endpoint.
    static LoopbackDevice* open (std::shared_ptr<Device> device, int interfaceIndex = 0);

    ~LoopbackDevice() override;

protected:
    void prepareInPipe() override;
    bool writePipe (const void* bytes, uint32_t count) override;
    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override;

private:
    LoopbackDevice (std::shared_ptr<Device> device, int interfaceIndex, uint8_t in, uint8_t out);

    char* readString (uint8_t index);

    std::shared_ptr<Device> sim;
    int interfaceIndex;
    uint8_t inEndpoint;
    uint8_t outEndpoint;
};

} // namespace usbsim
