#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbsim
{

enum class EndpointType : uint8_t { control = 0, isochronous = 1, bulk = 2, interrupt = 3 };

struct EndpointConfig
{
    uint8_t address = 0;          // bit 7 set: IN
    EndpointType type = EndpointType::bulk;
    uint16_t maxPacketSize = 512;
};

struct InterfaceConfig
{
    uint8_t interfaceClass = 0xFF;
    uint8_t interfaceSubClass = 0x44;
    uint8_t interfaceProtocol = 0x00;
    uint8_t stringIndex = 4;      // iInterface
    std::vector<EndpointConfig> endpoints { { 0x81, EndpointType::bulk, 512 }, { 0x02, EndpointType::bulk, 512 } };
    // Device interface class under which Windows lists this interface; empty: not listed.
    std::string windowsClassGuid = "{72B7FC1C-2485-2485-81E4-910F74BD7358}";
};

struct RangeConfig
{
    uint16_t startHigh = 0;       // start word address >> 16
    uint16_t endHigh = 0;         // end word address >> 16, exclusive
    uint16_t kind = 0;
    std::string name;             // up to 12 bytes on the wire
};

// One reply to a polled command (0x1005, 0x1006, 0x1007).
struct PollReply
{
    uint16_t status = 1;          // 0: nothing to report, 1: a record follows
    uint16_t progress = 0xFFFF;
    uint16_t delayMs = 0;
    uint32_t param = 0;
    std::string message;          // 0x1007 only, up to 64 bytes
    int dataWords = -1;           // -1: the correct count for the command
};

struct RpcConfig
{
    uint16_t fragmentWordSize = 256;
    uint16_t layout = 1;
    std::vector<RangeConfig> ranges;
    uint16_t probeDataWords = 1;  // data words in the reply to 0x0F00
    // Played in order for each image (finalise, verify) or each state; past the
    // end of a script the device answers status 0 (nothing to report).
    std::vector<PollReply> finalizeScript;
    std::vector<PollReply> verifyScript;
    std::map<int, std::vector<PollReply>> programStateScripts;
    uint32_t replyDelayMs = 0;    // wait before each reply is readable
};

// Faults a test can inject; transaction and block numbers count from 1 over the device's life.
struct FaultConfig
{
    int failRequestWriteAt = 0;   // the request write of transaction N fails
    int failBlockWriteAt = 0;     // bulk block K fails
    int failFirstReadAt = 0;
    int failSecondReadAt = 0;
    int unplugAtTransaction = 0;  // unplugged when transaction N begins
    int unplugAtBlock = 0;        // unplugged when block K arrives
    int shortReplyAt = 0;         // first read of transaction N returns only 6 bytes
    int emptyReplyAt = 0;         // first read of transaction N returns 0 bytes
    int badSignatureAt = 0;       // reply of transaction N carries "xx"
    int wrongDataWordsAt = 0;     // polled reply of transaction N carries one word too many
    bool longStReplies = false;   // every reply uses the "St" form
    uint32_t stReplyPadWords = 0; // extra words appended to 0x0F01's reply (forces the second read)
    bool inPipeStalled = false;   // the IN pipe reports a stall
    uint32_t deviceDescriptorLength = 18; // bytes the device descriptor request yields
    bool stringsPastLengthByte = false;   // a text longer than bLength can say (126 units) is sent whole
};

struct DeviceConfig
{
    uint16_t vendorID = 0x1209;
    uint16_t productID = 0x4B56;
    uint16_t releaseNumber = 0x0100;
    uint8_t iManufacturer = 1;
    uint8_t iProduct = 2;
    uint8_t iSerialNumber = 3;
    std::map<uint8_t, std::u16string> strings { { 1, u"KAVRA" }, { 2, u"KAVRA Sim" }, { 3, u"0001" }, { 4, u"Sim (RPC)" } };
    std::vector<InterfaceConfig> interfaces { InterfaceConfig {} };
    bool attached = true;
    RpcConfig rpc;
    FaultConfig faults;
};

struct JournalEntry
{
    uint16_t command = 0;
    std::vector<uint16_t> data;
    uint32_t blockBytes = 0;
    uint32_t blockCount = 0;
    uint32_t blocksReceived = 0;  // bulk blocks that arrived for this transaction
};

// The setup packet of a control request as the device received it.
struct SetupPacket
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;           // the language ID of a string request
    uint16_t length = 0;

    bool operator== (const SetupPacket& other) const noexcept
    {
        return requestType == other.requestType && request == other.request && value == other.value
               && index == other.index && length == other.length;
    }
};

class RpcEngine;

// One simulated device: the other end of the cable.
class Device
{
public:
    explicit Device (DeviceConfig config);
    ~Device();

    const DeviceConfig& config() const noexcept { return cfg; }
    bool isAttached() const noexcept;
    void unplug();

    // Control IN request (GET_DESCRIPTOR and the like). False: the request stalled or failed.
    bool controlIn (uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                    uint8_t* buffer, uint16_t length, uint32_t& done);

    // An interface can be opened by one holder at a time.
    bool openInterface (int interfaceIndex);
    void closeInterface (int interfaceIndex);
    bool isInterfaceOpen (int interfaceIndex) const;

    // Bulk transfers on an endpoint address of an interface. False: the transfer failed.
    bool bulkOut (uint8_t endpoint, const uint8_t* data, uint32_t length);
    bool bulkIn (uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t& received);
    bool isInPipeStalled() const noexcept;
    void flushIn (uint8_t endpoint);

    // What tests look at.
    std::vector<JournalEntry> journal() const;
    std::vector<SetupPacket> controlRequests() const;         // every control request received, in order
    std::vector<uint16_t> rangeWords (int rangeIndex) const;   // 0xFFFF where nothing was written
    std::vector<int> programStates() const;                    // states received, in order
    std::vector<uint32_t> programStateParams() const;

private:
    bool hasEndpoint (uint8_t endpoint, bool in) const;

    DeviceConfig cfg;
    std::unique_ptr<RpcEngine> engine;
    mutable std::mutex lock;              // the worker and the message thread may share a device
    std::vector<bool> interfaceOpen;
    std::vector<SetupPacket> setupPackets;
};

// The simulated bus: the devices that stand behind both platform stand-ins.
class Bus
{
public:
    static Bus& instance();

    std::shared_ptr<Device> add (DeviceConfig config);
    void clear();
    std::vector<std::shared_ptr<Device>> devices() const;

    // Reads a JSON description of devices; false with a message for a bad file.
    bool loadJson (const std::string& jsonText, std::string& error);
    // Loads the file named by KAVRA_SIM_DEVICES, once, when the variable is set.
    static bool loadFromEnvironment (std::string& error);

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Device>> attached;
};

} // namespace usbsim
