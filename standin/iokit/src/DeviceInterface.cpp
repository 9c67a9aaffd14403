/*
 * Implements the USB device function table on top of a usbsim device. Each DeviceObject holds a
 * ComFace pointing at the shared deviceTable, a reference count, and the ServiceRef it was made
 * from. The table entries recover their object from the handle through Face::from and consult
 * shouldFail so that tests can inject faults. They pass control requests and interface searches on
 * to the usbsim device. Objects start with one reference, and the last Release deletes them.
 */
#include "StandInState.h"

#include "usbsim/SimDevice.h"

#include <IOKit/usb/IOUSBLib.h>

using namespace iokitstandin::detail;

namespace
{
struct DeviceObject;
using Face = ComFace<IOUSBDeviceInterface500, DeviceObject>;

// Requests for any further interface always fail, and the out pointer is cleared so callers never
// see a stale value.
HRESULT queryInterface (void*, REFIID, LPVOID* ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG addRef (void* self);
ULONG release (void* self);
IOReturn deviceRequest (void* self, IOUSBDevRequest* req);
IOReturn createInterfaceIterator (void* self, IOUSBFindInterfaceRequest* req, io_iterator_t* iter);
IOReturn manufacturerStringIndex (void* self, UInt8* index);
IOReturn productStringIndex (void* self, UInt8* index);
IOReturn serialNumberStringIndex (void* self, UInt8* index);

// One table is shared by every device object. Its order must match the fields of
// IOUSBDeviceStruct500, and the first slot is the reserved pointer.
IOUSBDeviceInterface500 deviceTable { nullptr,
                                      queryInterface,
                                      addRef,
                                      release,
                                      deviceRequest,
                                      createInterfaceIterator,
                                      manufacturerStringIndex,
                                      productStringIndex,
                                      serialNumberStringIndex };

struct DeviceObject : Counted
{
    explicit DeviceObject (ServiceRef s) : service (std::move (s)) {}

    Face face { &deviceTable, this };
    ULONG refs = 1;
    ServiceRef service;
};

usbsim::Device& deviceOf (void* self)
{
    return *Face::from (self)->service.device;
}

ULONG addRef (void* self)
{
    return ++Face::from (self)->refs;
}

ULONG release (void* self)
{
    // Recorded before the count drops, so the record shows every Release, including those that do
    // not free the object.
    recordCall ("Device.Release");
    auto* object = Face::from (self);
    const auto left = --object->refs;
    if (left == 0)
        delete object;
    return left;
}

IOReturn deviceRequest (void* self, IOUSBDevRequest* req)
{
    if (shouldFail ("Device.DeviceRequest"))
        return kIOReturnError;
    auto& device = deviceOf (self);
    if (! device.isAttached())
        return kIOReturnNoDevice;
    // Only IN requests, with direction bit 0x80 set, are served; a host-to-device request gets
    // kIOReturnUnsupported.
    if ((req->bmRequestType & 0x80) == 0)
        return kIOReturnUnsupported;

    uint32_t done = 0;
    if (! device.controlIn (req->bmRequestType, req->bRequest, req->wValue, req->wIndex,
                            static_cast<uint8_t*> (req->pData), req->wLength, done))
        return kIOUSBPipeStalled;
    const auto limit = deviceRequestLimit();
    // Example: done 18 and limit 4 give wLenDone 4, though the later bytes stay in the buffer;
    // limit 0 leaves wLenDone at 18.
    req->wLenDone = limit != 0 && done > limit ? limit : done;
    return kIOReturnSuccess;
}

bool fits (UInt16 wanted, uint8_t value)
{
    return wanted == kIOUSBFindInterfaceDontCare || wanted == value;
}

IOReturn createInterfaceIterator (void* self, IOUSBFindInterfaceRequest* req, io_iterator_t* iter)
{
    if (shouldFail ("Device.CreateInterfaceIterator"))
        return kIOReturnError;
    const auto& service = Face::from (self)->service;
    if (! service.device->isAttached())
        return kIOReturnNoDevice;

    std::vector<ServiceRef> interfaces;
    const auto& configs = service.device->config().interfaces;
    // Each matching interface becomes a ServiceRef carrying its index in the device's
    // configuration. The alternate setting is compared with 0, so a request for any other setting
    // finds nothing.
    for (int i = 0; i < (int) configs.size(); ++i)
        if (fits (req->bInterfaceClass, configs[i].interfaceClass)
            && fits (req->bInterfaceSubClass, configs[i].interfaceSubClass)
            && fits (req->bInterfaceProtocol, configs[i].interfaceProtocol) && fits (req->bAlternateSetting, 0))
            interfaces.push_back (ServiceRef { service.device, i });
    *iter = makeIterator (std::move (interfaces));
    return kIOReturnSuccess;
}

IOReturn stringIndex (const char* call, void* self, uint8_t usbsim::DeviceConfig::*field, UInt8* index)
{
    // A failed call still fills in the real index, so a caller that trusts it anyway is caught.
    *index = deviceOf (self).config().*field;
    return shouldFail (call) ? kIOReturnError : kIOReturnSuccess;
}

IOReturn manufacturerStringIndex (void* self, UInt8* index)
{
    return stringIndex ("Device.USBGetManufacturerStringIndex", self, &usbsim::DeviceConfig::iManufacturer, index);
}

IOReturn productStringIndex (void* self, UInt8* index)
{
    return stringIndex ("Device.USBGetProductStringIndex", self, &usbsim::DeviceConfig::iProduct, index);
}

IOReturn serialNumberStringIndex (void* self, UInt8* index)
{
    return stringIndex ("Device.USBGetSerialNumberStringIndex", self, &usbsim::DeviceConfig::iSerialNumber, index);
}
} // namespace

namespace iokitstandin::detail
{
void* makeDeviceInterface (const ServiceRef& service)
{
    return (new DeviceObject (service))->face.handle();  // ends with its last Release
}
} // namespace iokitstandin::detail
