/*
 * Stands in for a USB device under the RPC core: each pipe write is recorded byte for byte, each
 * read takes the next scripted reply from a queue, and failures come either from a chosen write
 * number on or from a queued failed read. The frames helpers build the reply layouts the core
 * parses. CoreOnlyRpc supplies a service for tests that only call getProgrammer.
 */
#pragma once

#include "rpc/KavraRpcCore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

// A device whose pipes follow a script: every write and read is recorded, reads
// return the scripted bytes, and any transfer can be made to fail.
class ScriptedDevice : public KavraRpcCore::UsbDevice_Core
{
public:
    struct Read
    {
        std::vector<uint8_t> bytes;
        bool ok = true;
    };

    struct Write
    {
        // Lets tests check that block writes point into the caller's own memory.
        const void* address;
        std::vector<uint8_t> bytes;
    };

    struct ReadCall
    {
        uint32_t asked;
        long bufferOffset;   // offset into the reply buffer; -1 for memory outside it
    };

    // Transfers fail from this write number on (1-based); 0: never.
    int failWriteFrom = 0;
    std::deque<Read> reads;
    std::vector<Write> writes;
    std::vector<ReadCall> readCalls;
    int prepareCalls = 0;
    // Set to true by the destructor, so a test can see exactly when the last Release ends the
    // object.
    bool* destroyed = nullptr;

    ~ScriptedDevice() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    void queueReply (std::vector<uint8_t> bytes) { reads.push_back ({ std::move (bytes), true }); }
    void queueFailedRead() { reads.push_back ({ {}, false }); }

    // Failed calls are included, so a test can prove that a refused or failed-for-good call
    // touched no pipe.
    int transferCount() const { return (int) writes.size() + (int) readCalls.size(); }

    // What the device base keeps, for assertions.
    uint32_t capacity() const { return replyCapacity; }
    uint32_t rawWordCount() const { return replyWordCount; }
    const uint8_t* buffer() const { return replyBuffer; }

    void setStrings (const char* manufacturer, const char* product, const char* serial)
    {
        manufacturerName = copy (manufacturer);
        productName = copy (product);
        serialNumber = copy (serial);
    }

protected:
    void prepareInPipe() override { ++prepareCalls; }

    bool writePipe (const void* bytes, uint32_t count) override
    {
        const auto* p = static_cast<const uint8_t*> (bytes);
        writes.push_back ({ bytes, std::vector<uint8_t> (p, p + count) });
        // The write is recorded even when it fails. Example: failWriteFrom 3 lets writes 1 and 2
        // pass and fails write 3 and every later one.
        return failWriteFrom == 0 || (int) writes.size() < failWriteFrom;
    }

    bool readPipe (void* bytes, uint32_t count, uint32_t& received) override
    {
        const auto* p = static_cast<const uint8_t*> (bytes);
        const bool inBuffer = replyBuffer != nullptr && p >= replyBuffer && p < replyBuffer + replyCapacity;
        // The call is logged before the queue is checked, so reads that fail still count, and an
        // empty queue fails like a transport error.
        readCalls.push_back ({ count, inBuffer ? (long) (p - replyBuffer) : -1L });

        received = 0;

        if (reads.empty())
            return false;

        auto next = std::move (reads.front());
        reads.pop_front();

        if (! next.ok)
            return false;

        // Scripted bytes beyond the asked count are dropped, not kept for the next read.
        received = (uint32_t) std::min<size_t> (count, next.bytes.size());
        std::copy_n (next.bytes.begin(), received, static_cast<uint8_t*> (bytes));
        return true;
    }

private:
    // Heap copies, so the device never points at the caller's text; null stays null.
    static char* copy (const char* text)
    {
        if (text == nullptr)
            return nullptr;

        auto* result = new char[std::strlen (text) + 1];
        std::strcpy (result, text);
        return result;
    }
};

// A service whose only use in tests is getProgrammer.
class CoreOnlyRpc : public KavraRpcCore
{
public:
    Enumerator* EnumerateCompatibleDevices (uint16_t, uint16_t) override { return nullptr; }
    double getTimeStamp() const override { return 0.0; }
};

// Reply frames as a device sends them.
namespace frames
{
inline void put16 (std::vector<uint8_t>& out, size_t offset, uint16_t value)
{
    if (out.size() < offset + 2)
        out.resize (offset + 2);

    out[offset] = (uint8_t) value;
    out[offset + 1] = (uint8_t) (value >> 8);
}

inline std::vector<uint8_t> shortReply (uint16_t status, const std::vector<uint16_t>& words)
{
    // Eight-byte header with the signature at byte 2 and the status at byte 6; data words follow
    // from byte 8, low byte first.
    std::vector<uint8_t> out (8, 0);
    put16 (out, 2, 0x7473);
    put16 (out, 6, status);

    for (size_t i = 0; i < words.size(); ++i)
        put16 (out, 8 + 2 * i, words[i]);

    return out;
}

inline std::vector<uint8_t> longReply (uint16_t status, const std::vector<uint16_t>& words)
{
    // Like the short frame, plus a data word count at byte 8, so data starts at byte 10.
    std::vector<uint8_t> out (10, 0);
    put16 (out, 2, 0x7453);
    put16 (out, 6, status);
    put16 (out, 8, (uint16_t) words.size());

    for (size_t i = 0; i < words.size(); ++i)
        put16 (out, 10 + 2 * i, words[i]);

    return out;
}

inline std::vector<uint8_t> slice (const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    // Clamped at both ends: a start past the end gives an empty slice, and a count past the end
    // stops at the last byte.
    from = std::min (from, bytes.size());
    return { bytes.begin() + (long) from, bytes.begin() + (long) std::min (bytes.size(), from + count) };
}
} // namespace frames
