#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Test hooks of the IOKit stand-in. Calls are named as they are recorded:
// free functions by their own name ("IOIteratorNext"), table entries by table
// and entry ("Device.DeviceRequest", "Interface.WritePipe", "PlugIn.QueryInterface").
namespace iokitstandin
{

// Clears faults and the record, stops recording, and restores the clock.
void reset();

// The nth call of that name from now on fails, and the (times - 1) calls after it as well.
void failCall (const std::string& call, int nth = 1, int times = 1);

// Recording keeps the name of every call, in order, until reset().
void startRecording();
std::vector<std::string> recordedCalls();
// Adds a mark of the test's own to the record (only while recording).
void note (const std::string& mark);

// DeviceRequest reports at most this many bytes done, as when a device ends
// the transfer early; the bytes after them may still be in the buffer. 0: no limit.
void limitDeviceRequests (uint32_t bytes);

// Stand-in objects alive now: services, iterators, plug-ins, device and
// interface objects, matching dictionaries.
int liveObjects();
// Releases of objects that do not exist (double releases and the like).
int badReleases();

// The tick counter follows the host's monotonic clock plus this offset.
void advanceClock (std::chrono::nanoseconds by);
void setTimebase (uint32_t numer, uint32_t denom);

} // namespace iokitstandin
