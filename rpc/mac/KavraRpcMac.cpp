/*
 * Builds the macOS service. Construction attaches the shared MacIf state and turns the Mach
 * timebase into seconds per tick. Destruction detaches it, and enumeration hands an IOKit service
 * iterator to a new Enumerator_Mac.
 */
#include "KavraRpcMac.h"

#include "Enumerator_Mac.h"
#include "MacIf.h"

KavraRpcMac::KavraRpcMac() : platform (MacIf::attach())
{
    mach_timebase_info (&timebase);
    // Example: numer 125 and denom 3 give 125 / 3 / 1e9, about 4.17e-8 seconds per tick.
    secondsPerTick = (double) timebase.numer / (double) timebase.denom / 1e9;
}

KavraRpcMac::~KavraRpcMac()
{
    MacIf::detach();
}

double KavraRpcMac::getTimeStamp() const
{
    return (double) mach_absolute_time() * secondsPerTick;
}

// The IDs are kept but not compared: the interface rules alone decide which devices take part.
KavraRpc::Enumerator* KavraRpcMac::EnumerateCompatibleDevices (uint16_t vendorID, uint16_t productID)
{
    CFMutableDictionaryRef matching = IOServiceMatching (MacIf::szDeviceClass);
    if (matching == nullptr)
        return nullptr;

    io_iterator_t iterator = 0;
    // This call consumes the dictionary whatever the result, so neither path releases it.
    if (IOServiceGetMatchingServices (MacIf::theMasterPort, matching, &iterator) != kIOReturnSuccess)
        return nullptr;

    return new Enumerator_Mac (iterator, vendorID, productID);
}
