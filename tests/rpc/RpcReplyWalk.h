#pragma once

// The calls fuzz_rpc_reply makes on a device, in order. The seed writer makes the
// same calls on simulated devices and keeps their replies, so that every read of a
// seed meets the reply it was recorded for.

#include "rpc/KavraRpc.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kavra::fuzz
{
inline volatile uint32_t sink;

inline void readReply (const KavraRpc::UsbDevice& device)
{
    const auto count = device.getReplyWordCount();
    const auto* words = device.getReply();
    uint32_t sum = device.getReplyStatus();

    for (uint32_t i = 0; i < count; ++i)
        sum += words[i];

    sink = sum;
}

inline void walkReplies (KavraRpc::UsbDevice& device, KavraRpc& rpc)
{
    if (device.UsbTransact (0x0F00, nullptr, 0, nullptr, 0, 0))
        readReply (device);

    if (auto* programmer = rpc.getProgrammer (&device))
    {
        // Range names are the programmer's own copies, always NUL-terminated.
        for (uint32_t i = 0; i < programmer->getNumRanges(); ++i)
            sink =
                (uint32_t)std::strlen (programmer->getRange ((int)i)->name) + programmer->getRange ((int)i)->endAddress;

        // The message is the device's: it may fill all 64 bytes without a NUL.
        KavraRpc::KavraProgrammer::ProgramState state{0xFFFF, 50, 0, {}};
        programmer->programState (KavraRpc::KavraProgrammer::RestartQuery, state);
        const auto* end = std::find (std::begin (state.message), std::end (state.message), 0);
        sink = state.param + (uint32_t)(end - state.message);

        if (programmer->getNumRanges() > 0)
        {
            const auto* range = programmer->getRange (0);
            KavraRpc::KavraProgrammer::Finalize finalize{0xFFFF, 50};
            KavraRpc::KavraProgrammer::Verify verify{0xFFFF, 50, 0};
            range->programmingFinalize (finalize);
            range->programmingVerify (verify);
            sink = finalize.progress + verify.param;
        }

        programmer->Release();
    }

    readReply (device);
}
} // namespace kavra::fuzz
