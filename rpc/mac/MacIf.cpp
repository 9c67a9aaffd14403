/*
 * Keeps one reference-counted MacIf instance. attach creates it on first use and sets the device
 * class and master port; detach frees it when the count reaches zero.
 */
#include "MacIf.h"

int MacIf::RefCount = 0;
std::unique_ptr<MacIf> MacIf::theIf;
const char* MacIf::szDeviceClass = nullptr;
mach_port_t MacIf::theMasterPort = 0;

MacIf* MacIf::attach()
{
    if (theIf == nullptr)
    {
        szDeviceClass = "IOUSBDevice";
        theMasterPort = kIOMasterPortDefault;
        theIf = std::make_unique<MacIf>();
    }
    ++RefCount;
    return theIf.get();
}

void MacIf::detach()
{
    if (--RefCount == 0)
        theIf.reset();
}
