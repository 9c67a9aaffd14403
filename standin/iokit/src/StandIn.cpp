/*
 * Keeps the global controls used by tests. They are a fault schedule per call name, optional
 * recording of call names and marks, a count of live objects, a count of bad releases and a byte
 * limit for device requests. shouldFail records the call, then consumes that call's schedule. The
 * Counted constructors and destructor keep the live count, so a test can check that every
 * handed-out object was released. reset clears everything except the live count.
 */
#include "standin/iokit/IOKitStandIn.h"
#include "StandInState.h"

#include <atomic>
#include <map>
#include <mutex>

namespace iokitstandin
{
namespace detail
{
void resetClock();
}

namespace
{
struct Fault
{
    int skip = 0;   // calls to let through first
    int times = 0;  // calls to fail after that
};

struct State
{
    std::mutex lock;
    std::map<std::string, Fault> faults;
    bool recording = false;
    std::vector<std::string> record;
};

State& state()
{
    // Function-local static, so the state is built on first use.
    static State s;
    return s;
}

std::atomic<int> live { 0 };
std::atomic<int> badReleaseCount { 0 };
std::atomic<uint32_t> requestLimit { 0 };
} // namespace

void reset()
{
    auto& s = state();
    {
        std::lock_guard<std::mutex> guard (s.lock);
        s.faults.clear();
        s.recording = false;
        s.record.clear();
    }
    badReleaseCount = 0;
    requestLimit = 0;
    detail::resetClock();
}

void failCall (const std::string& call, int nth, int times)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    // nth counts from 1. For example, nth 3 and times 2 let two calls through and fail the third
    // and fourth. A new schedule replaces any earlier one for the same call.
    s.faults[call] = Fault { nth - 1, times };
}

void startRecording()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    s.recording = true;
    // Each start discards what an earlier recording kept.
    s.record.clear();
}

std::vector<std::string> recordedCalls()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    // Returns a copy taken under the lock, so it is unaffected by later calls.
    return s.record;
}

void note (const std::string& mark)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    if (s.recording)
        s.record.push_back (mark);
}

void limitDeviceRequests (uint32_t bytes)
{
    requestLimit = bytes;
}

int liveObjects()
{
    return live;
}

int badReleases()
{
    return badReleaseCount;
}

namespace detail
{
bool shouldFail (const char* call)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    if (s.recording)
        s.record.emplace_back (call);

    auto it = s.faults.find (call);
    if (it == s.faults.end())
        return false;

    auto& fault = it->second;
    if (fault.skip > 0)
    {
        --fault.skip;
        return false;
    }
    // The entry is erased once its failures are used up. Because the decrement comes before the
    // test, times 0 still fails one call, and nth of 1 or less fails the very next call.
    if (--fault.times <= 0)
        s.faults.erase (it);
    return true;
}

void recordCall (const char* call)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    if (s.recording)
        s.record.emplace_back (call);
}

Counted::Counted()
{
    ++live;
}

// Copies count as live objects too. No move constructor is declared, so moves also go through this
// one.
Counted::Counted (const Counted&)
{
    ++live;
}

Counted::~Counted()
{
    --live;
}

void noteBadRelease()
{
    ++badReleaseCount;
}

uint32_t deviceRequestLimit()
{
    return requestLimit;
}
} // namespace detail

} // namespace iokitstandin
