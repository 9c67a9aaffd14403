#include "UsbDevice_Mac.h"

namespace
{
using IndexCall = IOReturn (*) (void*, UInt8*);

char* deviceString (IOUSBDeviceInterface500** device, IndexCall getIndex)
{
    UInt8 index = 0;
    if (getIndex (device, &index) != kIOReturnSuccess)
        return nullptr;
    return KavraRpcMac::getAllocatedString (device, index);
}
} // namespace

KavraRpcMac::UsbDevice_Mac::UsbDevice_Mac (IOUSBDeviceInterface500** device,
                                           IOUSBInterfaceInterface500** usbInterface_, UInt8 inPipe_, UInt8 outPipe_)
    : usbInterface (usbInterface_), inPipe (inPipe_), outPipe (outPipe_)
{
    manufacturerName = deviceString (device, (*device)->USBGetManufacturerStringIndex);
    productName = deviceString (device, (*device)->USBGetProductStringIndex);
    serialNumber = deviceString (device, (*device)->USBGetSerialNumberStringIndex);

    (*usbInterface)->GetDeviceReleaseNumber (usbInterface, &deviceReleaseNumber);
    (*usbInterface)->GetDeviceVendor (usbInterface, &vendorID);
    (*usbInterface)->GetDeviceProduct (usbInterface, &productID);
}

// The interface is given up before the base frees the strings and the reply.
KavraRpcMac::UsbDevice_Mac::~UsbDevice_Mac()
{
    (*usbInterface)->USBInterfaceClose (usbInterface);
    (*usbInterface)->Release (usbInterface);
}

// A stalled IN pipe is no reason to stop: the status is only asked for.
void KavraRpcMac::UsbDevice_Mac::prepareInPipe()
{
    (*usbInterface)->GetPipeStatus (usbInterface, inPipe);
}

bool KavraRpcMac::UsbDevice_Mac::writePipe (const void* bytes, uint32_t count)
{
    // WritePipe only reads the memory; its parameter is not const.
    return (*usbInterface)->WritePipe (usbInterface, outPipe, const_cast<void*> (bytes), count) == kIOReturnSuccess;
}

bool KavraRpcMac::UsbDevice_Mac::readPipe (void* bytes, uint32_t count, uint32_t& received)
{
    UInt32 size = count;
    const bool ok = (*usbInterface)->ReadPipe (usbInterface, inPipe, bytes, &size) == kIOReturnSuccess;
    received = size;
    return ok;
}
