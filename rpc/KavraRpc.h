/*
 * Declares the device library as abstract interfaces: a USB device that runs command transactions
 * and keeps the last reply, an enumerator over matching devices, and a programmer with its address
 * ranges. EnumerateCompatibleDevices hands out an enumerator, which is stepped through with
 * getDevice and next. getProgrammer turns a device into a programmer, and each of its ranges is
 * driven through begin, blocks, end and the polled finalize and verify commands. The record
 * structs are passed by reference and rewritten from the device's reply, and static asserts pin
 * their sizes to the wire records.
 */
#pragma once

#include "KavraRpcReferencedInstance.h"

#include <cstdint>

// The device library as the dialog sees it. Every object but a range is
// reference counted; factories hand out a count of 1 and nothing throws.
class KavraRpc : public KavraRpcReferencedInstance
{
public:
    class UsbDevice : public KavraRpcReferencedInstance
    {
    public:
        virtual uint16_t getVendorID() const = 0;
        virtual uint16_t getProductID() const = 0;
        virtual uint16_t getDeviceReleaseNumber() const = 0;
        virtual const char* getManufacturerName() const = 0;
        virtual const char* getProductName() const = 0;
        virtual const char* getSerialNumber() const = 0;
        virtual bool isValid() const = 0;
        // Sends one command with dataBytes bytes of request words, then blockCount blocks of
        // bytesPerBlock bytes each, and reads one reply. False means the transaction was not
        // completed, and the reply must then not be used.
        virtual bool UsbTransact (uint16_t command,
                                  const uint16_t* data, uint32_t dataBytes,
                                  const void* blocks, uint32_t bytesPerBlock, uint32_t blockCount) = 0;
        // Data words of the last reply, without its header.
        virtual uint32_t getReplyWordCount() const = 0;
        virtual const uint16_t* getReply() const = 0;
        // Status word of the last reply. The polled commands accept only 0 (nothing to report) and
        // 1 (a record follows).
        virtual uint16_t getReplyStatus() const = 0;
    };

    class Enumerator : public KavraRpcReferencedInstance
    {
    public:
        virtual UsbDevice* getDevice() = 0;
        // Moves to the next candidate and returns false once the end is reached.
        virtual bool next() = 0;
        virtual bool isValid() const = 0;
    };

    class KavraProgrammer : public KavraRpcReferencedInstance
    {
    public:
        // Sent as word 0 of every programState request.
        enum eProgramState : uint16_t
        {
            DeviceSelected   = 1,
            ProgrammingStart = 2,
            FileStart        = 3,
            FileDone         = 4,
            AllFilesDone     = 5,
            RestartQuery     = 6,
            Restart          = 7
        };

        // progress is a percentage while the device works, 0xFFFF when it is done.
        struct ProgramState
        {
            uint16_t progress;
            uint16_t delayMs;
            uint32_t param;
            // The device's reply fills all 64 bytes, so a terminating zero is not guaranteed.
            char message[64];
        };

        struct Finalize
        {
            uint16_t progress;
            uint16_t delayMs;
        };

        struct Verify
        {
            uint16_t progress;
            uint16_t delayMs;
            uint32_t param;
        };

        // Owned by its programmer, not counted.
        class RangeInfo
        {
        public:
            virtual ~RangeInfo() = default;
            virtual bool programBegin (uint32_t wordAddress) const = 0;
            virtual bool programBlock (const void* data, uint32_t wordsPerBlock, uint32_t blockCount) const = 0;
            virtual bool programEnd() const = 0;
            virtual bool programmingDone() const = 0;
            virtual bool programmingFinalize (Finalize& record) const = 0;
            virtual bool programmingVerify (Verify& record) const = 0;
            virtual uint32_t getFragmentWordSize() const = 0;

            uint32_t startAddress = 0;   // words
            uint32_t endAddress = 0;     // words, exclusive
            // Stays 0 unless the device reports record layout 1.
            uint32_t kind = 0;
            // getProgrammer copies at most 12 name bytes and zero-fills the rest.
            char name[16] = {};
        };

        virtual uint32_t getFragmentWordSize() const = 0;
        virtual uint32_t getNumRanges() const = 0;
        // index must be below getNumRanges(); the range belongs to the programmer and lives as
        // long as it does.
        virtual RangeInfo* getRange (int index) const = 0;
        virtual bool programmingDone() const = 0;
        virtual bool programState (eProgramState state, ProgramState& record) const = 0;
    };

    virtual Enumerator* EnumerateCompatibleDevices (uint16_t vendorID, uint16_t productID) = 0;
    virtual KavraProgrammer* getProgrammer (UsbDevice* device) = 0;
    virtual double getTimeStamp() const = 0;
};

// 2 + 2 + 4 + 64 = 72 bytes, the 36 reply words that programState copies.
static_assert (sizeof (KavraRpc::KavraProgrammer::ProgramState) == 72);
static_assert (sizeof (KavraRpc::KavraProgrammer::Finalize) == 4);
static_assert (sizeof (KavraRpc::KavraProgrammer::Verify) == 8);

// The platform factory: each build links exactly one. Null when the
// platform's USB layer cannot be set up.
KavraRpc* createRpc();
