#pragma once

#include "SimDevice.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace usbsim
{

// The device's side of the RPC protocol at the byte level of its two bulk
// pipes. Not locked: its Device serialises every call.
class RpcEngine
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RpcEngine (const DeviceConfig& config);

    bool attached;

    // One bulk OUT transfer: a request or one bulk block. False: the transfer failed.
    bool receive (const uint8_t* data, uint32_t length);
    // One bulk IN transfer of up to length bytes of the pending reply.
    bool send (uint8_t* data, uint32_t length, uint32_t& received);
    void discardReply();
    Clock::time_point replyReadyAt() const noexcept { return readyAt; }

    std::vector<JournalEntry> journal;
    std::vector<int> states;
    std::vector<uint32_t> stateParams;
    std::vector<uint16_t> rangeWords (int rangeIndex) const;

private:
    void receiveBlock (const uint8_t* data, uint32_t length);
    void execute();
    void writeWords (const uint8_t* data, uint32_t count);
    std::vector<uint16_t> programmerInfo() const;
    std::vector<uint16_t> polledReply (const std::vector<PollReply>& script, size_t& position, uint16_t command,
                                       uint16_t& status) const;
    void queueReply (uint16_t command, uint16_t status, std::vector<uint16_t> words);
    void dumpProgrammedRange() const;

    const DeviceConfig& cfg;
    const int deviceNumber;       // from 1, in the order the process made its devices
    const std::string dumpFolder; // empty: no range dumps

    int transaction = 0;          // requests received, from 1
    int block = 0;                // bulk blocks received, from 1
    int readsThisTransaction = 0;
    uint32_t blocksLeft = 0;      // blocks still expected by the current request

    std::vector<uint8_t> pending; // the reply not yet read
    size_t readPosition = 0;
    Clock::time_point readyAt {};

    uint32_t beginAddress = 0;
    uint32_t writeAddress = 0;
    std::vector<std::vector<uint16_t>> memory;   // per range, allocated on the first write
    size_t finalizePosition = 0;
    size_t verifyPosition = 0;
    int lastState = 0;
    size_t statePosition = 0;
};

} // namespace usbsim
