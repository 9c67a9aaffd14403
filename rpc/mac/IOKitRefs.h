#pragma once

#include <IOKit/IOCFPlugIn.h>
#include <IOKit/usb/IOUSBLib.h>

#include <utility>

// Owns one IOKit object number and releases it at the end of its scope.
class IoObjectRef
{
public:
    explicit IoObjectRef (io_object_t o) noexcept : object (o) {}
    ~IoObjectRef()
    {
        if (object != 0)
            IOObjectRelease (object);
    }
    IoObjectRef (const IoObjectRef&) = delete;
    IoObjectRef& operator= (const IoObjectRef&) = delete;

    io_object_t get() const noexcept { return object; }

private:
    io_object_t object;
};

// Owns one reference to a COM-style IOKit object.
template <typename Table>
class IoInterfaceRef
{
public:
    IoInterfaceRef() = default;
    explicit IoInterfaceRef (Table** o) noexcept : object (o) {}
    ~IoInterfaceRef()
    {
        if (object != nullptr)
            (*object)->Release (object);
    }
    IoInterfaceRef (IoInterfaceRef&& other) noexcept : object (other.release()) {}
    IoInterfaceRef (const IoInterfaceRef&) = delete;
    IoInterfaceRef& operator= (const IoInterfaceRef&) = delete;

    Table** get() const noexcept { return object; }
    Table** release() noexcept { return std::exchange (object, nullptr); }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    Table** object = nullptr;
};

// The object of the given interface ID from a service's plug-in; the plug-in
// itself is gone when this returns.
template <typename Table>
IoInterfaceRef<Table> queryServiceInterface (io_service_t service, CFUUIDRef plugInType, CFUUIDRef interfaceID)
{
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    if (IOCreatePlugInInterfaceForService (service, plugInType, kIOCFPlugInInterfaceID, &plugIn, &score)
            != kIOReturnSuccess
        || plugIn == nullptr)
        return {};

    Table** object = nullptr;
    const HRESULT result =
        (*plugIn)->QueryInterface (plugIn, CFUUIDGetUUIDBytes (interfaceID), reinterpret_cast<LPVOID*> (&object));
    IODestroyPlugInInterface (plugIn);
    if (result != S_OK)
        return {};
    return IoInterfaceRef<Table> (object);
}
