/*
 * Implements the programming commands as USB transactions on a device the programmer borrows. Each
 * range keeps a back pointer to its programmer and reaches the device and the fragment size
 * through it. The polled commands (finalize, verify and program state) send their record and then
 * look at the reply status. With status 1 the device sent back a record of the expected length,
 * and it overwrites the caller's record. With status 0 the record is left as it was, and any other
 * status fails the call. Requests are arrays of 16-bit words, which UsbTransact writes
 * little-endian.
 */
#include "KavraProgrammer_Core.h"
#include "KavraRpcProtocol.h"

#include <cstring>

using namespace KavraRpcProtocol;
using Programmer = KavraRpcCore::KavraProgrammer_Core;

namespace
{
// The reply of a polled command (0x1005 to 0x1007): its record data, or null
// when there is nothing to report. False: the reply is refused.
bool takePolledReply (const KavraRpc::UsbDevice& device, uint32_t recordWords, const uint8_t*& record)
{
    record = nullptr;

    switch (device.getReplyStatus())
    {
        case 0:
            return true;

        case 1:
            // A record of any other length is refused, so each caller may read exactly recordWords
            // words from the reply without further checks.
            if (device.getReplyWordCount() != recordWords)
                return false;

            // The pointer points into the device's last reply, so the callers copy from it at
            // once, before any other transaction.
            record = reinterpret_cast<const uint8_t*> (device.getReply());
            return true;

        default:
            return false;
    }
}
} // namespace

Programmer::KavraProgrammer_Core (KavraRpc::UsbDevice* d, uint32_t fragmentWords, uint32_t rangeCount)
    : fragmentWordSize (fragmentWords),
      numRanges (rangeCount),
      device (d),
      ranges (rangeCount == 0 ? nullptr : new RangeInfo_Core[rangeCount])
{
    // Only the back pointers are set here; getProgrammer fills in the addresses, kind and name of
    // each range afterwards.
    for (uint32_t i = 0; i < numRanges; ++i)
        ranges[i].owner = this;
}

bool Programmer::programmingDone() const
{
    return device->UsbTransact (cmdProgrammingDone, nullptr, 0, nullptr, 0, 0);
}

bool Programmer::programState (eProgramState state, ProgramState& record) const
{
    // Thirty-seven words: state, progress, delay, the parameter with its high word first, then the
    // 64-byte message as 32 words.
    uint16_t request[programStateRequestWords];
    request[0] = (uint16_t) state;
    request[1] = record.progress;
    request[2] = record.delayMs;
    request[3] = (uint16_t) (record.param >> 16);
    request[4] = (uint16_t) (record.param & 0xFFFF);

    const auto* message = reinterpret_cast<const uint8_t*> (record.message);

    // The message is taken as little-endian byte pairs, so UsbTransact sends its bytes out in
    // their original order.
    for (uint32_t i = 0; i < sizeof (record.message) / 2; ++i)
        request[5 + i] = readLE16 (message + 2 * i);

    if (! device->UsbTransact (cmdProgramState, request, sizeof (request), nullptr, 0, 0))
        return false;

    const uint8_t* reply = nullptr;

    if (! takePolledReply (*device, programStateReplyWords, reply))
        return false;

    if (reply != nullptr)
    {
        // Unlike verify, this reply carries the low word of the parameter first.
        record.progress = readLE16 (reply);
        record.delayMs = readLE16 (reply + 2);
        // Words 0x5678 and then 0x1234 give param 0x12345678.
        record.param = readLE16 (reply + 4) | ((uint32_t) readLE16 (reply + 6) << 16);
        // The 36-word record is 8 bytes of fields followed by all 64 message bytes.
        std::memcpy (record.message, reply + 8, sizeof (record.message));
    }

    return true;
}

bool Programmer::RangeInfo_Core::programBegin (uint32_t wordAddress) const
{
    // The word address goes low word first: 0x00012345 is sent as 0x2345, 0x0001.
    const uint16_t request[] = { (uint16_t) (wordAddress & 0xFFFF), (uint16_t) (wordAddress >> 16) };
    return owner->device->UsbTransact (cmdProgramBegin, request, sizeof (request), nullptr, 0, 0);
}

bool Programmer::RangeInfo_Core::programBlock (const void* data, uint32_t wordsPerBlock, uint32_t blockCount) const
{
    // Every block must be exactly one fragment. Any other size is refused before anything is sent.
    if (wordsPerBlock != owner->fragmentWordSize)
        return false;

    // The size in bytes is the word count doubled: 32-word fragments go out as 64-byte blocks,
    // blockCount of them in one transaction.
    return owner->device->UsbTransact (cmdProgramBlock, nullptr, 0, data, wordsPerBlock * 2, blockCount);
}

bool Programmer::RangeInfo_Core::programEnd() const
{
    return owner->device->UsbTransact (cmdProgramEnd, nullptr, 0, nullptr, 0, 0);
}

bool Programmer::RangeInfo_Core::programmingDone() const
{
    // The range sends the same command as its programmer.
    return owner->programmingDone();
}

bool Programmer::RangeInfo_Core::programmingFinalize (Finalize& record) const
{
    const uint16_t request[] = { record.progress, record.delayMs };

    if (! owner->device->UsbTransact (cmdProgrammingFinalize, request, sizeof (request), nullptr, 0, 0))
        return false;

    const uint8_t* reply = nullptr;

    if (! takePolledReply (*owner->device, finalizeReplyWords, reply))
        return false;

    if (reply != nullptr)
    {
        record.progress = readLE16 (reply);
        record.delayMs = readLE16 (reply + 2);
    }

    return true;
}

bool Programmer::RangeInfo_Core::programmingVerify (Verify& record) const
{
    // The request carries the parameter's high word first, as the reply does.
    const uint16_t request[] = { record.progress, record.delayMs,
                                 (uint16_t) (record.param >> 16), (uint16_t) (record.param & 0xFFFF) };

    if (! owner->device->UsbTransact (cmdProgrammingVerify, request, sizeof (request), nullptr, 0, 0))
        return false;

    const uint8_t* reply = nullptr;

    if (! takePolledReply (*owner->device, verifyReplyWords, reply))
        return false;

    if (reply != nullptr)
    {
        record.progress = readLE16 (reply);
        record.delayMs = readLE16 (reply + 2);
        // The high word comes first here: 0x1234 and then 0x5678 give 0x12345678.
        record.param = ((uint32_t) readLE16 (reply + 4) << 16) | readLE16 (reply + 6);
    }

    return true;
}

uint32_t Programmer::RangeInfo_Core::getFragmentWordSize() const
{
    return owner->fragmentWordSize;
}
