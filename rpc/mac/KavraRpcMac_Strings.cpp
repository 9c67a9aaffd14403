/*
 * Reads USB string descriptors through a control request and turns them into 8-bit C strings.
 * getAllocatedString gets the raw bytes from readStringDescriptor, descriptorText keeps the low
 * byte of each 16-bit unit, and the text is copied into an array the caller owns.
 */
#include "KavraRpcMac.h"

#include <algorithm>
#include <cstring>

namespace
{
// Two header bytes plus 128 two-byte units, so maxStringChars characters fit.
constexpr UInt16 stringBufferBytes = 258;
constexpr size_t maxStringChars = 128;
} // namespace

bool KavraRpcMac::readStringDescriptor (IOUSBDeviceInterface500** device, UInt8 index, UInt8* buffer, UInt16 length,
                                        UInt32& received)
{
    IOUSBDevRequest request {};
    request.bmRequestType = 0x80;
    request.bRequest = 6;  // GET_DESCRIPTOR
    // The descriptor type 3 (string) goes in the high byte and the index in the low byte; index 5
    // gives 0x0305.
    request.wValue = (UInt16) (0x0300 | index);
    request.wIndex = 0;
    request.wLength = length;
    request.pData = buffer;

    if ((*device)->DeviceRequest (device, &request) != kIOReturnSuccess)
        return false;
    // Clamped so that a reported length beyond the buffer cannot send descriptorText past its end.
    received = std::min<UInt32> (request.wLenDone, length);
    return true;
}

size_t KavraRpcMac::descriptorText (const UInt8* descriptor, UInt32 received, size_t maxChars, char* text)
{
    size_t length = 0;
    // Only the bytes received count; the descriptor's own length byte is not trusted.
    while (length < maxChars && 2 + 2 * length < received && descriptor[2 + 2 * length] != 0)
    {
        text[length] = (char) descriptor[2 + 2 * length];
        ++length;
    }
    text[length] = 0;
    return length;
}

char* KavraRpcMac::getAllocatedString (IOUSBDeviceInterface500** device, UInt8 index)
{
    // Index 0 stands for no string, so no request is made.
    if (index == 0)
        return nullptr;

    UInt8 descriptor[stringBufferBytes] = {};
    UInt32 received = 0;
    if (! readStringDescriptor (device, index, descriptor, stringBufferBytes, received))
        return nullptr;

    char text[maxStringChars + 1];
    const size_t length = descriptorText (descriptor, received, maxStringChars, text);
    // An empty string is treated like a missing one.
    if (length == 0)
        return nullptr;

    auto* copy = new char[length + 1];  // owned by the caller
    std::memcpy (copy, text, length + 1);
    return copy;
}
