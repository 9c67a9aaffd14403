/*
 * Declares the plug-in interface table and the calls that create a plug-in for a service and
 * destroy it again.
 */
#pragma once

#include <IOKit/IOKitLib.h>

#define kIOCFPlugInInterfaceID                                                                                         \
    CFUUIDGetConstantUUIDWithBytes (NULL, 0x4B, 0x41, 0x56, 0x52, 0x01, 0x00, 0x40, 0x00, 0x80, 0x00, 0x50, 0x4C, 0x55,  \
                                    0x47, 0x49, 0x4E)

typedef struct IOCFPlugInInterfaceStruct
{
    /* Starts with the IUnknown entries, so queryServiceInterface can ask it for a device or
       interface table through QueryInterface. */
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
} IOCFPlugInInterface;

#ifdef __cplusplus
extern "C" {
#endif

kern_return_t IOCreatePlugInInterfaceForService (io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                 IOCFPlugInInterface*** theInterface, SInt32* theScore);
kern_return_t IODestroyPlugInInterface (IOCFPlugInInterface** interface);

#ifdef __cplusplus
}
#endif
