#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOTypes.h>
#include <mach/mach_types.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const mach_port_t kIOMasterPortDefault;

// A matching dictionary for services of the class; null when none can be made.
CFMutableDictionaryRef IOServiceMatching (const char* name);
// Consumes the dictionary, whatever the result.
kern_return_t IOServiceGetMatchingServices (mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t* existing);
// A new object that the caller releases; 0 at the end.
io_object_t IOIteratorNext (io_iterator_t iterator);
kern_return_t IOObjectRelease (io_object_t object);
boolean_t IOObjectConformsTo (io_object_t object, const io_name_t className);

#ifdef __cplusplus
}
#endif
