/*
 * Implements the IOKit registry calls over the usbsim bus. Services and iterators live in one
 * locked table keyed by io_object_t numbers. IOServiceGetMatchingServices snapshots the attached
 * devices whose class list contains the requested name, and IOIteratorNext hands each one out as a
 * fresh service object. IOObjectRelease removes entries and counts releases of unknown numbers.
 * Matching dictionaries are heap objects that the matching call deletes.
 */
#include "StandInState.h"

#include "usbsim/SimDevice.h"

#include <IOKit/IOKitLib.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

using namespace iokitstandin::detail;

// A matching dictionary holds only the class name it was made for.
struct __CFDictionary : Counted
{
    std::string className;
};

const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

namespace
{
// Services and iterators, reached through their io_object_t number.
struct Object : Counted
{
    explicit Object (ServiceRef s) : service (std::move (s)) {}
    explicit Object (std::vector<ServiceRef> items) : iteratorItems (std::move (items)), isIterator (true) {}

    ServiceRef service;
    std::vector<ServiceRef> iteratorItems;
    size_t iteratorPosition = 0;
    // Chooses which of the two groups of fields is in use; findService refuses iterators and
    // IOIteratorNext refuses services.
    bool isIterator = false;
};

struct Table
{
    std::mutex lock;
    std::map<io_object_t, std::unique_ptr<Object>> objects;
    io_object_t nextNumber = 0x1000;  // numbers are never reused, so a stale one is caught
};

Table& table()
{
    static Table t;
    return t;
}

io_object_t add (std::unique_ptr<Object> object)
{
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    const auto number = t.nextNumber++;
    t.objects.emplace (number, std::move (object));
    return number;
}

bool conforms (const ServiceRef& service, const char* className)
{
    // Device services conform to the names in this list and interface services to the names in the
    // next; a name outside its service's list does not match.
    static const char* const deviceClasses[] = { "IOUSBDevice", "IOUSBHostDevice", "IOService", "IORegistryEntry" };
    static const char* const interfaceClasses[] = { "IOUSBInterface", "IOUSBHostInterface", "IOService",
                                                    "IORegistryEntry" };
    for (auto* name : service.isInterface() ? interfaceClasses : deviceClasses)
        if (std::strcmp (name, className) == 0)
            return true;
    return false;
}
} // namespace

namespace iokitstandin::detail
{
bool findService (io_object_t object, ServiceRef& service)
{
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    auto it = t.objects.find (object);
    if (it == t.objects.end() || it->second->isIterator)
        return false;
    service = it->second->service;
    return true;
}

io_iterator_t makeIterator (std::vector<ServiceRef> services)
{
    return add (std::make_unique<Object> (std::move (services)));
}
} // namespace iokitstandin::detail

CFMutableDictionaryRef IOServiceMatching (const char* name)
{
    if (shouldFail ("IOServiceMatching") || name == nullptr)
        return nullptr;
    auto* dictionary = new __CFDictionary;  // owned by the caller until IOServiceGetMatchingServices
    dictionary->className = name;
    return dictionary;
}

kern_return_t IOServiceGetMatchingServices (mach_port_t, CFDictionaryRef matching, io_iterator_t* existing)
{
    // Taken over at once so the dictionary is freed on every return path, including the failure
    // paths.
    const std::unique_ptr<const __CFDictionary> consumed (matching);
    if (shouldFail ("IOServiceGetMatchingServices"))
        return kIOReturnError;
    if (consumed == nullptr || existing == nullptr)
        return kIOReturnBadArgument;

    std::vector<ServiceRef> services;
    for (auto& device : usbsim::Bus::instance().devices())
    {
        // Built with index -1, unlike the interface services that createInterfaceIterator builds
        // with each interface's index.
        ServiceRef service { device, -1 };
        // Detached devices are left out, so the iterator is a snapshot of the devices attached
        // now.
        if (device->isAttached() && conforms (service, consumed->className.c_str()))
            services.push_back (std::move (service));
    }
    *existing = makeIterator (std::move (services));
    return kIOReturnSuccess;
}

io_object_t IOIteratorNext (io_iterator_t iterator)
{
    if (shouldFail ("IOIteratorNext"))
        return 0;
    ServiceRef next;
    {
        auto& t = table();
        std::lock_guard<std::mutex> guard (t.lock);
        auto it = t.objects.find (iterator);
        if (it == t.objects.end() || ! it->second->isIterator)
            return 0;
        auto& object = *it->second;
        if (object.iteratorPosition == object.iteratorItems.size())
            return 0;
        next = object.iteratorItems[object.iteratorPosition++];
    }
    // Each call creates a new number, even for the same service, so every returned object needs
    // its own IOObjectRelease.
    return add (std::make_unique<Object> (std::move (next)));
}

kern_return_t IOObjectRelease (io_object_t object)
{
    recordCall ("IOObjectRelease");
    // Declared before the guard so that the object is destroyed after the lock is released.
    std::unique_ptr<Object> released;
    auto& t = table();
    std::lock_guard<std::mutex> guard (t.lock);
    auto it = t.objects.find (object);
    if (it == t.objects.end())
    {
        // An unknown number, whether never issued or already released, is counted for badReleases
        // and changes nothing.
        noteBadRelease();
        return kIOReturnBadArgument;
    }
    released = std::move (it->second);
    t.objects.erase (it);
    return kIOReturnSuccess;
}

boolean_t IOObjectConformsTo (io_object_t object, const io_name_t className)
{
    if (shouldFail ("IOObjectConformsTo"))
        return false;
    ServiceRef service;
    return findService (object, service) && conforms (service, className);
}
