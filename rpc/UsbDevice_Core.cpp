/*
 * Implements the transaction frame that every transport shares. UsbTransact writes a 16-byte
 * header with up to 128 bytes of request words, then any bulk blocks. It then reads a first reply
 * frame of up to 512 bytes and, for a long reply, a second read with the rest. The reply is kept
 * in a buffer that only grows, together with the number of bytes that actually arrived.
 * getReplyWordCount and getReply read the reply back according to its short or long signature. A
 * pipe failure marks the device failed for good, and every later transaction returns false.
 */
#include "KavraRpcCore.h"
#include "KavraRpcProtocol.h"

#include <algorithm>
#include <cstring>

using namespace KavraRpcProtocol;

KavraRpcCore::UsbDevice_Core::~UsbDevice_Core()
{
    delete[] manufacturerName;
    delete[] productName;
    delete[] serialNumber;
    delete[] replyBuffer;
}

uint32_t KavraRpcCore::UsbDevice_Core::getReplyWordCount() const
{
    // A frame under 4 words has no room for a signature.
    if (replyWordCount < 4)
        return 0;

    const auto signature = readLE16 (replyBuffer + replySignatureOffset);

    if (signature == signatureShort)
        return replyWordCount - 4;

    if (signature != signatureLong || replyBytes < longReplyHeaderBytes)
        return 0;

    // A second read may deliver less than the header announced.
    const uint32_t announced = readLE16 (replyBuffer + replyDataWordsOffset);
    // If the header announces 100 words but only 110 bytes arrived, this gives min(100, 50) = 50.
    return std::min (announced, (replyBytes - longReplyHeaderBytes) / 2);
}

const uint16_t* KavraRpcCore::UsbDevice_Core::getReply() const
{
    if (replyBuffer == nullptr)
        return nullptr;

    // A reply without 4 bytes cannot show a long signature, so it is read as short.
    const bool isLong = replyBytes >= 4 && readLE16 (replyBuffer + replySignatureOffset) == signatureLong;
    return reinterpret_cast<const uint16_t*> (replyBuffer + (isLong ? longReplyHeaderBytes : shortReplyHeaderBytes));
}

void KavraRpcCore::UsbDevice_Core::reserveReply (uint32_t bytes)
{
    if (replyCapacity >= bytes)
        return;

    // The old reply is not carried over: the new one replaces it.
    delete[] replyBuffer;
    replyBuffer = nullptr;

    // Capacity starts at 512 and doubles: a 1210-byte reply gets 2048.
    uint32_t capacity = replyCapacity == 0 ? frameBytes : replyCapacity;

    while (capacity < bytes)
        capacity *= 2;

    replyBuffer = new uint8_t[capacity];
    replyCapacity = capacity;
}

bool KavraRpcCore::UsbDevice_Core::UsbTransact (uint16_t command,
                                                const uint16_t* data, uint32_t dataBytes,
                                                const void* blocks, uint32_t bytesPerBlock, uint32_t blockCount)
{
    if (failed)
        return false;

    replyWordCount = 0;
    replyBytes = 0;

    // Blocks are sent only when the pointer, the size and the count are all nonzero. Otherwise all
    // three are cleared, so the header announces no blocks.
    if (blocks == nullptr || bytesPerBlock == 0 || blockCount == 0)
    {
        blocks = nullptr;
        bytesPerBlock = 0;
        blockCount = 0;
    }

    // Sizes the 16-bit header fields cannot carry are refused rather than sent truncated.
    if ((data == nullptr) != (dataBytes == 0) || dataBytes > maxRequestDataBytes || (dataBytes & 1) != 0
        || bytesPerBlock > maxBlockField || blockCount > maxBlockField)
        return false;

    prepareInPipe();

    // The request and the first read share this memory.
    uint8_t frame[frameBytes];

    RequestHeader header;
    header.blockBytes = (uint16_t) bytesPerBlock;
    header.blockCount = (uint16_t) blockCount;
    header.command = command;
    header.dataWords = (uint16_t) (dataBytes / 2);
    writeRequestHeader (frame, header);

    // Each word is written little-endian whatever the host's byte order.
    for (uint32_t i = 0; i < header.dataWords; ++i)
        writeLE16 (frame + requestHeaderBytes + 2 * i, data[i]);

    if (! writePipe (frame, requestHeaderBytes + dataBytes))
    {
        failed = true;
        return false;
    }

    const auto* block = static_cast<const uint8_t*> (blocks);

    for (uint32_t i = 0; i < blockCount; ++i)
    {
        if (! writePipe (block + (size_t) i * bytesPerBlock, bytesPerBlock))
        {
            failed = true;
            return false;
        }
    }

    uint32_t got = 0;

    if (! readPipe (frame, frameBytes, got))
    {
        failed = true;
        return false;
    }

    got = std::min (got, frameBytes);
    // A reply shorter than 8 bytes gets noStatus, which the polled commands refuse.
    replyStatus = got >= shortReplyHeaderBytes ? readLE16 (frame + replyStatusOffset) : noStatus;

    // Only a count that arrived whole can announce a longer frame.
    uint32_t expected = got;

    if (got >= longReplyHeaderBytes && readLE16 (frame + replySignatureOffset) == signatureLong)
        expected = longReplyHeaderBytes + 2u * readLE16 (frame + replyDataWordsOffset);

    // A long reply may announce fewer bytes than the first read delivered, so the buffer takes the
    // larger of the two.
    reserveReply (std::max (expected, got));

    if (got > 0)
        std::memcpy (replyBuffer, frame, got);

    uint32_t arrived = std::min (got, expected);

    if (expected > got)
    {
        // The second read starts at the even offset at or below got, so an odd last byte is read
        // again. For got = 511 it starts at 510.
        const uint32_t offset = got & ~1u;
        const uint32_t missing = expected - got;
        uint32_t more = 0;

        if (! readPipe (replyBuffer + offset, missing, more))
        {
            failed = true;
            return false;
        }

        arrived = offset + std::min (more, missing);
    }

    // replyWordCount keeps the announced size, while replyBytes limits what the readers may trust.
    replyBytes = arrived;
    replyWordCount = expected / 2;
    return true;
}
