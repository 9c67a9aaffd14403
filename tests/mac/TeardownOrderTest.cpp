// A device gives up its interface before its strings and reply are freed. The
// frees are seen through this program's own array allocation functions.
#include "MacTransportTest.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Addresses whose delete[] gets logged; a cleared slot never matches, because null pointers are
// not compared.
std::array<std::atomic<const void*>, 4> watched {};
}

// Allocates with malloc so that the delete[] below can free with free. A size of 0 still gets a
// distinct non-null block.
void* operator new[] (std::size_t size)
{
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete[] (void* memory) noexcept
{
    for (auto& w : watched)
        if (memory != nullptr && w.load() == memory)
            iokitstandin::note ("delete[]");
    std::free (memory);
}

// The sized form forwards to the unsized one, so either form of delete[] is logged.
void operator delete[] (void* memory, std::size_t) noexcept
{
    operator delete[] (memory);
}

namespace
{
using Teardown = MacTransportTest;

TEST_F (Teardown, InterfaceIsClosedAndReleasedBeforeStringsAndReplyAreFreed)
{
    attach();
    auto devices = discover();
    ASSERT_EQ (devices.size(), 1u);
    auto device = std::move (devices[0]);
    ASSERT_TRUE (device->UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0));

    watched[0] = device->getManufacturerName();
    watched[1] = device->getProductName();
    watched[2] = device->getSerialNumber();
    // The frame is the block that was allocated, so its start, not the data pointer, is the
    // address that delete[] receives.
    watched[3] = reinterpret_cast<const uint8_t*> (device->getReply()) - 8;  // the frame starts before its data
    for (auto& w : watched)
        ASSERT_NE (w.load(), nullptr);

    iokitstandin::startRecording();
    device.reset();
    const auto calls = iokitstandin::recordedCalls();
    // The slots are cleared before anything else is freed, so a later reuse of these addresses is
    // not logged.
    for (auto& w : watched)
        w = nullptr;

    // All four buffer frees must come after the interface has been closed and released.
    const std::vector<std::string> expected { "Interface.USBInterfaceClose", "Interface.Release", "delete[]",
                                              "delete[]", "delete[]", "delete[]" };
    EXPECT_EQ (calls, expected);
}
} // namespace
