#pragma once

#include <cstdint>

// The wire format shared by the host side and the simulated device. Every
// multi-byte field is little-endian.
namespace KavraRpcProtocol
{
enum Command : uint16_t
{
    cmdProbe               = 0x0F00,
    cmdCommandList         = 0x0F01,
    cmdProgrammerInfo      = 0x1000,
    cmdProgramBegin        = 0x1001,
    cmdProgramEnd          = 0x1002,
    cmdProgramBlock        = 0x1003,
    cmdProgrammingDone     = 0x1004,
    cmdProgrammingFinalize = 0x1005,
    cmdProgrammingVerify   = 0x1006,
    cmdProgramState        = 0x1007
};

constexpr uint32_t requestMagic = 0x75625542;   // "BUbu"
constexpr uint16_t signatureShort = 0x7473;     // "st": one read, data at byte 8
constexpr uint16_t signatureLong = 0x7453;      // "St": own data-word count at byte 8, data at byte 10

constexpr uint32_t requestHeaderBytes = 16;
constexpr uint32_t maxRequestDataBytes = 128;
constexpr uint32_t frameBytes = 512;            // the first read of every reply
constexpr uint32_t shortReplyHeaderBytes = 8;
constexpr uint32_t longReplyHeaderBytes = 10;

// Header fields that carry bulk sizes are 16 bits wide.
constexpr uint32_t maxBlockField = 0xFFFF;

struct RequestHeader
{
    uint32_t magic = requestMagic;
    uint16_t blockBytes = 0;
    uint16_t blockCount = 0;
    uint16_t command = 0;
    uint16_t dataWords = 0;
    uint32_t reserved = 0;
};

// Reply header offsets.
constexpr uint32_t replySignatureOffset = 2;
constexpr uint32_t replyStatusOffset = 6;
constexpr uint32_t replyDataWordsOffset = 8;

// ProgrammerInfo (reply to cmdProgrammerInfo), in bytes from the reply data.
constexpr uint32_t programmerInfoHeaderBytes = 8;
constexpr uint32_t rangeRecordBytesLayout0 = 16;
constexpr uint32_t rangeRecordBytesLayout1 = 24;
constexpr uint32_t rangeNameBytes = 12;

// Data words of the polled replies when a record follows.
constexpr uint32_t finalizeReplyWords = 2;
constexpr uint32_t verifyReplyWords = 4;
constexpr uint32_t programStateReplyWords = 36;
constexpr uint32_t programStateRequestWords = 37;

inline uint16_t readLE16 (const uint8_t* p) noexcept
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

inline void writeLE16 (uint8_t* p, uint16_t value) noexcept
{
    p[0] = (uint8_t) value;
    p[1] = (uint8_t) (value >> 8);
}

inline void writeLE32 (uint8_t* p, uint32_t value) noexcept
{
    writeLE16 (p, (uint16_t) value);
    writeLE16 (p + 2, (uint16_t) (value >> 16));
}

inline void writeRequestHeader (uint8_t* out, const RequestHeader& header) noexcept
{
    writeLE32 (out, header.magic);
    writeLE16 (out + 4, header.blockBytes);
    writeLE16 (out + 6, header.blockCount);
    writeLE16 (out + 8, header.command);
    writeLE16 (out + 10, header.dataWords);
    writeLE32 (out + 12, header.reserved);
}

inline RequestHeader readRequestHeader (const uint8_t* in) noexcept
{
    RequestHeader header;
    header.magic = (uint32_t) readLE16 (in) | ((uint32_t) readLE16 (in + 2) << 16);
    header.blockBytes = readLE16 (in + 4);
    header.blockCount = readLE16 (in + 6);
    header.command = readLE16 (in + 8);
    header.dataWords = readLE16 (in + 10);
    header.reserved = (uint32_t) readLE16 (in + 12) | ((uint32_t) readLE16 (in + 14) << 16);
    return header;
}
} // namespace KavraRpcProtocol
