/*
 * Holds the platform token for its lifetime, passes it to every enumerator it creates, and turns
 * the performance counter into seconds.
 */
#include "KavraRpcWin.h"

#include "Enumerator_Win.h"
#include "WinIf.h"

KavraRpcWin::KavraRpcWin (WinIf* platformToken) : platform (platformToken)
{
    LARGE_INTEGER counts;
    counts.QuadPart = 0;
    QueryPerformanceFrequency (&counts);
    frequency = counts.QuadPart;
    // Stored once so each time stamp is a single multiply; at 10,000,000 ticks per second one tick
    // is 0.0000001 s.
    secondsPerTick = 1.0 / (double) frequency;
}

KavraRpcWin::~KavraRpcWin()
{
    WinIf::release (platform);
}

KavraRpc::Enumerator* KavraRpcWin::EnumerateCompatibleDevices (uint16_t vendorID, uint16_t productID)
{
    return new Enumerator_Win (platform, vendorID, productID);
}

double KavraRpcWin::getTimeStamp() const
{
    LARGE_INTEGER count;
    count.QuadPart = 0;
    QueryPerformanceCounter (&count);
    return (double) count.QuadPart * secondsPerTick;
}
