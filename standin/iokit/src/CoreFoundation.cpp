/*
 * Implements UUID constants as interned objects. Each distinct 16-byte value maps to one __CFUUID
 * that is kept for the life of the process, so equal bytes always give the same pointer.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

struct __CFUUID
{
    CFUUIDBytes bytes;
};

const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;

CFUUIDRef CFUUIDGetConstantUUIDWithBytes (CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                          UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                          UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                          UInt8 byte15)
{
    using Key = std::array<UInt8, 16>;
    static std::mutex lock;
    static std::map<Key, std::unique_ptr<__CFUUID>> constants;

    const Key key { byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                    byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15 };
    std::lock_guard<std::mutex> guard (lock);
    // operator[] inserts an empty slot the first time a key is seen. Filling the slot under the
    // lock keeps two threads from making two objects for one value.
    auto& uuid = constants[key];
    if (uuid == nullptr)
    {
        uuid = std::make_unique<__CFUUID>();
        std::memcpy (&uuid->bytes, key.data(), sizeof (uuid->bytes));
    }
    return uuid.get();
}

CFUUIDBytes CFUUIDGetUUIDBytes (CFUUIDRef uuid)
{
    return uuid->bytes;
}
