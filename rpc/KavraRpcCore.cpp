/*
 * Builds a programmer from a device's answer to the programmer-info command. The reply holds an
 * 8-byte header (fragment size in words, range count and record layout), followed by one
 * fixed-size record per range. Every size is checked before anything is allocated. The result is
 * null for a null device, a failed transaction or a malformed reply.
 */
#include "KavraRpcCore.h"
#include "KavraProgrammer_Core.h"
#include "KavraRpcProtocol.h"

#include <algorithm>
#include <cstring>

using namespace KavraRpcProtocol;

KavraRpc::KavraProgrammer* KavraRpcCore::getProgrammer (UsbDevice* device)
{
    if (device == nullptr)
        return nullptr;

    // Devices expect the command list to be asked for first; its answer does not matter.
    device->UsbTransact (cmdCommandList, nullptr, 0, nullptr, 0, 0);

    const uint16_t request[] = { 1 };

    if (! device->UsbTransact (cmdProgrammerInfo, request, sizeof (request), nullptr, 0, 0))
        return nullptr;

    const uint32_t words = device->getReplyWordCount();

    // Fewer than 4 words cannot hold the 8-byte header.
    if (words < 4)
        return nullptr;

    const auto* info = reinterpret_cast<const uint8_t*> (device->getReply());
    const uint32_t rangeCount = readLE16 (info + 2);
    const uint16_t layout = readLE16 (info + 4);

    if (layout > 1)
        return nullptr;

    const uint32_t recordBytes = layout == 1 ? rangeRecordBytesLayout1 : rangeRecordBytesLayout0;
    const uint32_t nameOffset = layout == 1 ? 12 : 4;

    // The reply must be exactly the header plus the records. With layout 1 and 3 ranges it needs 8
    // + 3 × 24 = 80 bytes, or 40 words.
    if (2 * words != programmerInfoHeaderBytes + recordBytes * rangeCount)
        return nullptr;

    auto* programmer = new KavraProgrammer_Core (device, readLE16 (info), rangeCount);

    for (uint32_t i = 0; i < rangeCount; ++i)
    {
        const uint8_t* record = info + programmerInfoHeaderBytes + i * recordBytes;
        auto& range = programmer->ranges[i];

        // Records give addresses in units of 65536 words: 0x0002 becomes word address 0x20000.
        range.startAddress = (uint32_t) readLE16 (record) << 16;
        range.endAddress = (uint32_t) readLE16 (record + 2) << 16;
        range.kind = layout == 1 ? readLE16 (record + 4) : 0;

        const auto* name = record + nameOffset;
        // The name ends at its first zero or after 12 bytes. The name field holds 16, so it always
        // keeps a terminating zero.
        const auto length = (size_t) (std::find (name, name + rangeNameBytes, 0) - name);
        std::memset (range.name, 0, sizeof (range.name));
        std::memcpy (range.name, name, length);
    }

    return programmer;
}
