#pragma once

#include <IOKit/usb/IOUSBLib.h>

#include <memory>

// The state that all macOS services share. It is set up by the first service
// and torn down with the last one.
class MacIf
{
public:
    // Counts one more service; sets the shared state up when there was none.
    static MacIf* attach();
    // Counts one service less; the last one ends the shared instance.
    static void detach();

    static int RefCount;
    static std::unique_ptr<MacIf> theIf;
    static const char* szDeviceClass;
    static mach_port_t theMasterPort;
};
