/*
 * Connects the RPC core's pipe calls straight to a simulated Device. open finds the interface's
 * bulk IN and OUT endpoints and claims the interface. The constructor fills the core's identity
 * fields from the device and string descriptors, and the destructor releases the interface.
 * prepareInPipe, writePipe and readPipe forward to flushIn, bulkOut and bulkIn on the stored
 * endpoints.
 */
#include "LoopbackDevice.h"

#include <cstring>
#include <string>

namespace usbsim
{

LoopbackDevice* LoopbackDevice::open (std::shared_ptr<Device> device, int index)
{
    if (device == nullptr || index < 0 || (size_t) index >= device->config().interfaces.size())
        return nullptr;

    uint8_t in = 0;
    uint8_t out = 0;

    for (const auto& endpoint : device->config().interfaces[(size_t) index].endpoints)
        if (endpoint.type == EndpointType::bulk)
            ((endpoint.address & 0x80) != 0 ? in : out) = endpoint.address;

    // Zero means no endpoint was found in that direction. The interface is claimed last, so a
    // refused open leaves it unclaimed.
    if (in == 0 || out == 0 || ! device->openInterface (index))
        return nullptr;

    return new LoopbackDevice (std::move (device), index, in, out);
}

LoopbackDevice::LoopbackDevice (std::shared_ptr<Device> device, int index, uint8_t in, uint8_t out)
    : sim (std::move (device)), interfaceIndex (index), inEndpoint (in), outEndpoint (out)
{
    uint8_t descriptor[18] = {};
    uint32_t done = 0;

    // If the device descriptor cannot be read in full, the identity fields keep their initial
    // values.
    if (! sim->controlIn (0x80, 6, 0x0100, 0, descriptor, sizeof (descriptor), done) || done != sizeof (descriptor))
        return;

    // Bytes 8 to 13 of the descriptor hold vendor ID, product ID and release number, each low byte
    // first.
    vendorID = (uint16_t) (descriptor[8] | descriptor[9] << 8);
    productID = (uint16_t) (descriptor[10] | descriptor[11] << 8);
    deviceReleaseNumber = (uint16_t) (descriptor[12] | descriptor[13] << 8);
    manufacturerName = readString (descriptor[14]);
    productName = readString (descriptor[15]);
    serialNumber = readString (descriptor[16]);
}

LoopbackDevice::~LoopbackDevice()
{
    sim->closeInterface (interfaceIndex);
}

// The low byte of each UTF-16 unit, up to the first NUL; null when empty or missing.
char* LoopbackDevice::readString (uint8_t index)
{
    uint8_t descriptor[256] = {};
    uint32_t done = 0;

    if (index == 0 || ! sim->controlIn (0x80, 6, (uint16_t) (0x0300 | index), 0, descriptor, sizeof (descriptor), done))
        return nullptr;

    std::string text;

    // Starts after the 2-byte header and stops at done, so a string descriptor that was cut short
    // yields a shorter text.
    for (uint32_t i = 2; i < done && descriptor[i] != 0; i += 2)
        text.push_back ((char) descriptor[i]);

    if (text.empty())
        return nullptr;

    // The text is returned in a buffer allocated with new[].
    auto* result = new char[text.size() + 1];
    std::memcpy (result, text.c_str(), text.size() + 1);
    return result;
}

void LoopbackDevice::prepareInPipe()
{
    sim->flushIn (inEndpoint);
}

bool LoopbackDevice::writePipe (const void* bytes, uint32_t count)
{
    return sim->bulkOut (outEndpoint, static_cast<const uint8_t*> (bytes), count);
}

bool LoopbackDevice::readPipe (void* bytes, uint32_t count, uint32_t& received)
{
    return sim->bulkIn (inEndpoint, static_cast<uint8_t*> (bytes), count, received);
}

} // namespace usbsim
