/*
 * Defines IOReturn as a kern_return_t, along with the result codes the code returns and compares
 * against; success is KERN_SUCCESS, which is zero.
 */
#pragma once

#include <mach/mach_types.h>

typedef kern_return_t IOReturn;

#define kIOReturnSuccess KERN_SUCCESS
#define kIOReturnError ((IOReturn) 0xe00002bc)
#define kIOReturnNoDevice ((IOReturn) 0xe00002c0)
#define kIOReturnBadArgument ((IOReturn) 0xe00002c2)
#define kIOReturnExclusiveAccess ((IOReturn) 0xe00002c5)
#define kIOReturnUnsupported ((IOReturn) 0xe00002c7)
#define kIOReturnNotOpen ((IOReturn) 0xe00002cd)
