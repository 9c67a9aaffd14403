/*
 * Supplies mach_absolute_time and mach_timebase_info from std::chrono::steady_clock, with a
 * test-controlled offset (advanceClock) and timebase (setTimebase) that resetClock restores to the
 * defaults.
 */
#include "standin/iokit/IOKitStandIn.h"

#include <mach/mach_time.h>

#include <atomic>

namespace
{
// The default timebase is that of a 24 MHz tick counter, so callers must convert.
constexpr uint32_t defaultNumer = 125;
constexpr uint32_t defaultDenom = 3;

// Added to every reading, so advanceClock moves all later mach_absolute_time values forward
// without waiting.
std::atomic<int64_t> offsetNs { 0 };
std::atomic<uint32_t> numer { defaultNumer };
std::atomic<uint32_t> denom { defaultDenom };
} // namespace

namespace iokitstandin
{
void advanceClock (std::chrono::nanoseconds by)
{
    offsetNs += by.count();
}

void setTimebase (uint32_t newNumer, uint32_t newDenom)
{
    numer = newNumer;
    denom = newDenom;
}

namespace detail
{
void resetClock()
{
    offsetNs = 0;
    numer = defaultNumer;
    denom = defaultDenom;
}
} // namespace detail
} // namespace iokitstandin

kern_return_t mach_timebase_info (mach_timebase_info_t info)
{
    info->numer = numer;
    info->denom = denom;
    return KERN_SUCCESS;
}

uint64_t mach_absolute_time (void)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = (unsigned __int128) (std::chrono::duration_cast<std::chrono::nanoseconds> (now).count() + offsetNs);
    // Ticks are ns * denom / numer. With 125/3, 1,000,000 ns gives 24,000 ticks, and a caller
    // scaling back by numer/denom recovers 1,000,000 ns. The 128-bit product keeps ns * denom from
    // overflowing.
    return (uint64_t) (ns * denom / numer);
}
