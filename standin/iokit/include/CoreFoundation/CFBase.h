/*
 * Declares the CoreFoundation base handle types and the default allocator constant.
 */
#pragma once

#include <MacTypes.h>
#include <stddef.h>

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;

#ifdef __cplusplus
extern "C" {
#endif

extern const CFAllocatorRef kCFAllocatorSystemDefault;

#ifdef __cplusplus
}
#endif
