/*
 * Declares the tick counter and the timebase that turns its ticks into nanoseconds; KavraRpcMac
 * uses both for its time stamps in seconds.
 */
#pragma once

#include <mach/mach_types.h>
#include <stdint.h>

struct mach_timebase_info
{
    uint32_t numer;
    uint32_t denom;
};

typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

#ifdef __cplusplus
extern "C" {
#endif

// Ticks times numer / denom gives nanoseconds.
kern_return_t mach_timebase_info (mach_timebase_info_t info);
uint64_t mach_absolute_time (void);

#ifdef __cplusplus
}
#endif
