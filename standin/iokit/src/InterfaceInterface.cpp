/*
 * Provides an IOUSBInterfaceInterface500 object over one interface of a usbsim device. The table's
 * functions receive the caller's `self`, and objectOf recovers the InterfaceObject from it through
 * ComFace. The reference count starts at 1 and the object is deleted when Release brings it to
 * zero. The destructor gives back the interface claim if it is still held. open claims the
 * interface from the device. Pipe calls work only while the object holds that claim, map 1-based
 * pipe references to the interface's endpoints, and pass reads and writes to the device's bulk
 * transfers. Most calls first ask shouldFail, which records the call name and lets tests inject an
 * error.
 */
#include "StandInState.h"

#include "usbsim/SimDevice.h"

#include <IOKit/usb/IOUSBLib.h>

using namespace iokitstandin::detail;

namespace
{
struct InterfaceObject;
using Face = ComFace<IOUSBInterfaceInterface500, InterfaceObject>;

// The object offers no other interfaces: this clears *ppv and always answers E_NOINTERFACE.
HRESULT queryInterface (void*, REFIID, LPVOID* ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG addRef (void* self);
ULONG release (void* self);
IOReturn open (void* self);
IOReturn close (void* self);
IOReturn interfaceClass (void* self, UInt8* value);
IOReturn interfaceSubClass (void* self, UInt8* value);
IOReturn interfaceProtocol (void* self, UInt8* value);
IOReturn deviceVendor (void* self, UInt16* value);
IOReturn deviceProduct (void* self, UInt16* value);
IOReturn deviceReleaseNumber (void* self, UInt16* value);
IOReturn numEndpoints (void* self, UInt8* value);
IOReturn pipeProperties (void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                         UInt16* maxPacketSize, UInt8* interval);
IOReturn pipeStatus (void* self, UInt8 pipeRef);
IOReturn readPipe (void* self, UInt8 pipeRef, void* buf, UInt32* size);
IOReturn writePipe (void* self, UInt8 pipeRef, void* buf, UInt32 size);
IOReturn stringIndex (void* self, UInt8* value);

// The leading nullptr fills the reserved slot, and the rest follow the struct's field order.
// Fields not listed here are value-initialized to null by aggregate initialization.
IOUSBInterfaceInterface500 interfaceTable { nullptr,       queryInterface,    addRef,        release,
                                            open,          close,             interfaceClass, interfaceSubClass,
                                            interfaceProtocol, deviceVendor,  deviceProduct, deviceReleaseNumber,
                                            numEndpoints,  pipeProperties,    pipeStatus,    readPipe,
                                            writePipe,     stringIndex };

struct InterfaceObject : Counted
{
    explicit InterfaceObject (ServiceRef s) : service (std::move (s)) {}

    // Letting go of the last reference gives up the interface, as the system does.
    ~InterfaceObject()
    {
        if (isOpen)
            service.device->closeInterface (service.interfaceIndex);
    }

    usbsim::Device& device() const { return *service.device; }
    // The interface is picked by service.interfaceIndex, so the ServiceRef must name a valid
    // interface of the device.
    const usbsim::InterfaceConfig& config() const { return device().config().interfaces[service.interfaceIndex]; }

    // Callers hold &face.table as their handle, so each table entry's `self` points here and
    // ComFace::from reads `impl` to reach this object.
    Face face { &interfaceTable, this };
    // Starts at 1 for the reference handed out at creation.
    ULONG refs = 1;
    ServiceRef service;
    // True only while this object holds the device's claim on the interface; open sets it and
    // close or the destructor gives the claim back.
    bool isOpen = false;
};

InterfaceObject& objectOf (void* self)
{
    return *Face::from (self);
}

ULONG addRef (void* self)
{
    return ++objectOf (self).refs;
}

// After the count reaches 0 the object is deleted, which also releases an open interface claim.
// The returned count is the only thing a caller may use afterwards.
ULONG release (void* self)
{
    recordCall ("Interface.Release");
    auto* object = &objectOf (self);
    const auto left = --object->refs;
    if (left == 0)
        delete object;
    return left;
}

IOReturn open (void* self)
{
    // The checks run in this order: an injected failure, then a detached device
    // (kIOReturnNoDevice), then an existing claim. Opening twice through the same object therefore
    // reports kIOReturnExclusiveAccess rather than success.
    if (shouldFail ("Interface.USBInterfaceOpen"))
        return kIOReturnError;
    auto& object = objectOf (self);
    if (! object.device().isAttached())
        return kIOReturnNoDevice;
    if (object.isOpen || ! object.device().openInterface (object.service.interfaceIndex))
        return kIOReturnExclusiveAccess;
    object.isOpen = true;
    return kIOReturnSuccess;
}

IOReturn close (void* self)
{
    if (shouldFail ("Interface.USBInterfaceClose"))
        return kIOReturnError;
    auto& object = objectOf (self);
    // Closing an object that holds no claim reports kIOReturnNotOpen and leaves the device
    // untouched.
    if (! object.isOpen)
        return kIOReturnNotOpen;
    object.device().closeInterface (object.service.interfaceIndex);
    object.isOpen = false;
    return kIOReturnSuccess;
}

// Shared body of the simple getters. *value is written only when no fault is injected. The
// captureless lambdas passed in convert to the plain function pointer `read`.
template <typename T>
IOReturn property (const char* call, void* self, T* value, T (*read) (const InterfaceObject&))
{
    if (shouldFail (call))
        return kIOReturnError;
    *value = read (objectOf (self));
    return kIOReturnSuccess;
}

IOReturn interfaceClass (void* self, UInt8* value)
{
    return property<UInt8> ("Interface.GetInterfaceClass", self, value,
                            [] (const InterfaceObject& o) -> UInt8 { return o.config().interfaceClass; });
}

IOReturn interfaceSubClass (void* self, UInt8* value)
{
    return property<UInt8> ("Interface.GetInterfaceSubClass", self, value,
                            [] (const InterfaceObject& o) -> UInt8 { return o.config().interfaceSubClass; });
}

IOReturn interfaceProtocol (void* self, UInt8* value)
{
    return property<UInt8> ("Interface.GetInterfaceProtocol", self, value,
                            [] (const InterfaceObject& o) -> UInt8 { return o.config().interfaceProtocol; });
}

IOReturn stringIndex (void* self, UInt8* value)
{
    return property<UInt8> ("Interface.USBInterfaceGetStringIndex", self, value,
                            [] (const InterfaceObject& o) -> UInt8 { return o.config().stringIndex; });
}

IOReturn numEndpoints (void* self, UInt8* value)
{
    // The count is narrowed to UInt8, so an interface with more than 255 endpoints would wrap.
    return property<UInt8> ("Interface.GetNumEndpoints", self, value,
                            [] (const InterfaceObject& o) -> UInt8 { return (UInt8) o.config().endpoints.size(); });
}

IOReturn deviceVendor (void* self, UInt16* value)
{
    return property<UInt16> ("Interface.GetDeviceVendor", self, value,
                             [] (const InterfaceObject& o) -> UInt16 { return o.device().config().vendorID; });
}

IOReturn deviceProduct (void* self, UInt16* value)
{
    return property<UInt16> ("Interface.GetDeviceProduct", self, value,
                             [] (const InterfaceObject& o) -> UInt16 { return o.device().config().productID; });
}

IOReturn deviceReleaseNumber (void* self, UInt16* value)
{
    return property<UInt16> ("Interface.GetDeviceReleaseNumber", self, value,
                             [] (const InterfaceObject& o) -> UInt16 { return o.device().config().releaseNumber; });
}

// Pipe references count the interface's endpoints from 1 and exist only while it is open.
IOReturn findPipe (InterfaceObject& object, UInt8 pipeRef, const usbsim::EndpointConfig*& endpoint)
{
    // The open state is checked before the range, so a closed interface reports kIOReturnNotOpen
    // even for an out-of-range reference.
    if (! object.isOpen)
        return kIOReturnNotOpen;
    const auto& endpoints = object.config().endpoints;
    // For example, with 2 endpoints, pipeRef 1 gives endpoints[0], and pipeRef 0 or 3 gives
    // kIOReturnBadArgument.
    if (pipeRef < 1 || pipeRef > endpoints.size())
        return kIOReturnBadArgument;
    endpoint = &endpoints[pipeRef - 1];
    return kIOReturnSuccess;
}

bool isIn (const usbsim::EndpointConfig& endpoint)
{
    // Bit 7 of a USB endpoint address is the direction bit, so 0x81 is IN and 0x02 is OUT.
    return (endpoint.address & 0x80) != 0;
}

IOReturn pipeProperties (void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                         UInt16* maxPacketSize, UInt8* interval)
{
    // For address 0x81 this reports direction kUSBIn and number 1, the low four bits. The interval
    // is always reported as 0.
    if (shouldFail ("Interface.GetPipeProperties"))
        return kIOReturnError;
    const usbsim::EndpointConfig* endpoint = nullptr;
    if (const auto result = findPipe (objectOf (self), pipeRef, endpoint); result != kIOReturnSuccess)
        return result;
    *direction = isIn (*endpoint) ? kUSBIn : kUSBOut;
    *number = endpoint->address & 0x0F;
    *transferType = static_cast<UInt8> (endpoint->type);  // both use the USB transfer type codes
    *maxPacketSize = endpoint->maxPacketSize;
    *interval = 0;
    return kIOReturnSuccess;
}

IOReturn pipeStatus (void* self, UInt8 pipeRef)
{
    if (shouldFail ("Interface.GetPipeStatus"))
        return kIOReturnError;
    auto& object = objectOf (self);
    const usbsim::EndpointConfig* endpoint = nullptr;
    if (const auto result = findPipe (object, pipeRef, endpoint); result != kIOReturnSuccess)
        return result;
    // A detached device is reported only after the pipe reference has been validated.
    if (! object.device().isAttached())
        return kIOReturnNoDevice;
    // The stall flag belongs to the device as a whole and is reported only for IN pipes; an OUT
    // pipe on a stalled device still reads as success.
    if (isIn (*endpoint) && object.device().isInPipeStalled())
        return kIOUSBPipeStalled;
    return kIOReturnSuccess;
}

// Separates an unplugged device (kIOReturnNoDevice) from any other failed transfer
// (kIOReturnError).
IOReturn transferFailure (const InterfaceObject& object)
{
    return object.device().isAttached() ? kIOReturnError : kIOReturnNoDevice;
}

IOReturn writePipe (void* self, UInt8 pipeRef, void* buf, UInt32 size)
{
    if (shouldFail ("Interface.WritePipe"))
        return kIOReturnError;
    auto& object = objectOf (self);
    const usbsim::EndpointConfig* endpoint = nullptr;
    if (const auto result = findPipe (object, pipeRef, endpoint); result != kIOReturnSuccess)
        return result;
    // Writing to an IN endpoint is refused before any transfer reaches the device.
    if (isIn (*endpoint))
        return kIOReturnBadArgument;
    if (! object.device().bulkOut (endpoint->address, static_cast<const uint8_t*> (buf), size))
        return transferFailure (object);
    return kIOReturnSuccess;
}

IOReturn readPipe (void* self, UInt8 pipeRef, void* buf, UInt32* size)
{
    if (shouldFail ("Interface.ReadPipe"))
        return kIOReturnError;
    auto& object = objectOf (self);
    const usbsim::EndpointConfig* endpoint = nullptr;
    if (const auto result = findPipe (object, pipeRef, endpoint); result != kIOReturnSuccess)
        return result;
    // On entry *size is the buffer's capacity. On return it holds the bytes actually received, and
    // it is written even when the transfer fails.
    if (! isIn (*endpoint))
        return kIOReturnBadArgument;
    uint32_t received = 0;
    const bool ok = object.device().bulkIn (endpoint->address, static_cast<uint8_t*> (buf), *size, received);
    *size = received;
    return ok ? kIOReturnSuccess : transferFailure (object);
}
} // namespace

namespace iokitstandin::detail
{
void* makeInterfaceInterface (const ServiceRef& service)
{
    // Returns the Table** handle callers use as `self`. The object has a count of 1 and ends with
    // its last Release.
    return (new InterfaceObject (service))->face.handle();  // ends with its last Release
}
} // namespace iokitstandin::detail
