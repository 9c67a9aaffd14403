#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOTypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace usbsim
{
class Device;
}

namespace iokitstandin::detail
{

// Records the call and tells whether an injected fault makes it fail.
bool shouldFail (const char* call);
// Records a call that cannot fail.
void recordCall (const char* call);

// Every stand-in object counts itself while it lives.
struct Counted
{
    Counted();
    Counted (const Counted&);
    ~Counted();
};

void noteBadRelease();
uint32_t deviceRequestLimit();

// What an io_service_t stands for: a device, or one interface of it.
struct ServiceRef
{
    std::shared_ptr<usbsim::Device> device;
    int interfaceIndex = -1;

    bool isInterface() const noexcept { return interfaceIndex >= 0; }
};

bool findService (io_object_t object, ServiceRef& service);
io_iterator_t makeIterator (std::vector<ServiceRef> services);

// COM-style objects handed out by QueryInterface, with a count of 1.
void* makeDeviceInterface (const ServiceRef& service);
void* makeInterfaceInterface (const ServiceRef& service);

} // namespace iokitstandin::detail

namespace iokitstandin::detail
{
// The shape callers hold: a pointer to the function table, followed here by
// the object behind it. `self` in every table entry points at `table`.
template <typename Table, typename Impl>
struct ComFace
{
    Table* table;
    Impl* impl;

    Table** handle() noexcept { return &table; }
    static Impl* from (void* self) noexcept { return static_cast<ComFace*> (self)->impl; }
};

bool sameUuid (const CFUUIDBytes& bytes, CFUUIDRef uuid);
} // namespace iokitstandin::detail
