#pragma once

#include "KavraRpc.h"

#include <cstdint>

// The platform-independent half of the device library: the device base with
// the transaction frame, and the one programmer implementation.
class KavraRpcCore : public KavraRpc
{
public:
    KavraProgrammer* getProgrammer (UsbDevice* device) override;

    class UsbDevice_Core : public KavraRpc::UsbDevice
    {
    public:
        ~UsbDevice_Core() override;

        uint16_t getVendorID() const override { return vendorID; }
        uint16_t getProductID() const override { return productID; }
        uint16_t getDeviceReleaseNumber() const override { return deviceReleaseNumber; }
        const char* getManufacturerName() const override { return manufacturerName; }
        const char* getProductName() const override { return productName; }
        const char* getSerialNumber() const override { return serialNumber; }
        bool isValid() const override { return ! failed; }

        // One request, its bulk blocks and one reply over the transport's pipe operations.
        bool UsbTransact (uint16_t command,
                          const uint16_t* data, uint32_t dataBytes,
                          const void* blocks, uint32_t bytesPerBlock, uint32_t blockCount) override;

        uint32_t getReplyWordCount() const override;
        const uint16_t* getReply() const override;
        uint16_t getReplyStatus() const override { return replyStatus; }

        // The status given to a reply too short to carry one: no command takes it for success.
        static constexpr uint16_t noStatus = 0xFFFF;

    protected:
        UsbDevice_Core() = default;

        // The pipe operations a transport supplies. Each waits until its transfer has ended.
        virtual void prepareInPipe() = 0;
        virtual bool writePipe (const void* bytes, uint32_t count) = 0;
        virtual bool readPipe (void* bytes, uint32_t count, uint32_t& received) = 0;

        uint16_t vendorID = 0;
        uint16_t productID = 0;
        uint16_t deviceReleaseNumber = 0;
        char* manufacturerName = nullptr;   // owned, array delete; null when missing
        char* productName = nullptr;
        char* serialNumber = nullptr;
        bool failed = false;
        uint16_t replyStatus = 0;
        uint8_t* replyBuffer = nullptr;     // the last reply frame, header included
        uint32_t replyCapacity = 0;
        uint32_t replyWordCount = 0;
        uint32_t replyBytes = 0;            // bytes of the frame that actually arrived; data is never read past them

    private:
        void reserveReply (uint32_t bytes);
    };

    class KavraProgrammer_Core;
};
