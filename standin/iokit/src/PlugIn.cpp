/*
 * Implements IOCreatePlugInInterfaceForService and IODestroyPlugInInterface. A known, attached
 * service of the matching user-client type yields a reference-counted PlugIn. That PlugIn's
 * QueryInterface hands out a new device object for a device service or a new interface object for
 * an interface service. Each handed-out object has its own count of 1, independent of the
 * plug-in's count. sameUuid compares CFUUID bytes directly.
 */
#include "StandInState.h"

#include "usbsim/SimDevice.h"

#include <IOKit/IOCFPlugIn.h>
#include <IOKit/usb/IOUSBLib.h>

#include <cstring>

using namespace iokitstandin::detail;

namespace
{
struct PlugIn;
HRESULT queryInterface (void* self, REFIID iid, LPVOID* ppv);
ULONG addRef (void* self);
ULONG release (void* self);

// After the IUnknown entries come the IOCFPlugInInterface version (1) and revision (0); the fields
// not listed are null.
IOCFPlugInInterface plugInTable { nullptr, queryInterface, addRef, release, 1, 0 };

// The plug-in of one service; it hands out the device or interface object of that service.
struct PlugIn : Counted
{
    explicit PlugIn (ServiceRef s) : service (std::move (s)) {}

    ComFace<IOCFPlugInInterface, PlugIn> face { &plugInTable, this };
    ULONG refs = 1;
    ServiceRef service;
};

HRESULT queryInterface (void* self, REFIID iid, LPVOID* ppv)
{
    *ppv = nullptr;
    if (shouldFail ("PlugIn.QueryInterface"))
        return E_NOINTERFACE;
    const auto& service = ComFace<IOCFPlugInInterface, PlugIn>::from (self)->service;
    // The requested ID must fit the service's kind. For example, asking a device service for
    // kIOUSBInterfaceInterfaceID500 gives E_NOINTERFACE.
    if (! service.isInterface() && sameUuid (iid, kIOUSBDeviceInterfaceID500))
        *ppv = makeDeviceInterface (service);
    else if (service.isInterface() && sameUuid (iid, kIOUSBInterfaceInterfaceID500))
        *ppv = makeInterfaceInterface (service);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

ULONG addRef (void* self)
{
    return ++ComFace<IOCFPlugInInterface, PlugIn>::from (self)->refs;
}

ULONG release (void* self)
{
    auto* plugIn = ComFace<IOCFPlugInInterface, PlugIn>::from (self);
    const auto left = --plugIn->refs;
    if (left == 0)
        delete plugIn;
    return left;
}
} // namespace

namespace iokitstandin::detail
{
bool sameUuid (const CFUUIDBytes& bytes, CFUUIDRef uuid)
{
    const auto wanted = CFUUIDGetUUIDBytes (uuid);
    return std::memcmp (&bytes, &wanted, sizeof (wanted)) == 0;
}
} // namespace iokitstandin::detail

kern_return_t IOCreatePlugInInterfaceForService (io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                 IOCFPlugInInterface*** theInterface, SInt32* theScore)
{
    if (shouldFail ("IOCreatePlugInInterfaceForService"))
        return kIOReturnError;

    ServiceRef ref;
    // The checks run in this order: null out-parameters or an unknown service give
    // kIOReturnBadArgument, a wrong plug-in or interface type gives kIOReturnUnsupported, and a
    // detached device gives kIOReturnNoDevice.
    if (theInterface == nullptr || theScore == nullptr || ! findService (service, ref))
        return kIOReturnBadArgument;

    const auto bytes = CFUUIDGetUUIDBytes (pluginType);
    // An interface service accepts only the interface user-client type, and a device service only
    // the device user-client type.
    const bool typeFits = ref.isInterface() ? sameUuid (bytes, kIOUSBInterfaceUserClientTypeID)
                                            : sameUuid (bytes, kIOUSBDeviceUserClientTypeID);
    if (! typeFits || ! sameUuid (CFUUIDGetUUIDBytes (interfaceType), kIOCFPlugInInterfaceID))
        return kIOReturnUnsupported;
    if (! ref.device->isAttached())
        return kIOReturnNoDevice;

    // The PlugIn keeps the ServiceRef, whose shared_ptr keeps the device alive for as long as the
    // plug-in exists.
    auto* plugIn = new PlugIn (std::move (ref));  // ends with its last Release
    *theInterface = plugIn->face.handle();
    *theScore = 0;
    return kIOReturnSuccess;
}

kern_return_t IODestroyPlugInInterface (IOCFPlugInInterface** interface)
{
    recordCall ("IODestroyPlugInInterface");
    (*interface)->Release (interface);
    return kIOReturnSuccess;
}
