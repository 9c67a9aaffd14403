/*
 * Simulates one USB device. controlIn answers GET_DESCRIPTOR for the device and string descriptors
 * built from the config. openInterface and closeInterface give each interface a single owner at a
 * time. bulkOut and bulkIn pass bytes to the RpcEngine, which holds the attached flag, the
 * protocol state and the journal. One mutex guards the engine, the interface flags and the logged
 * setup packets, and the accessors return copies taken under it. Fault settings in the config
 * shape the replies, such as a shortened device descriptor or string descriptors whose length byte
 * says less than the text holds.
 */
#include "SimDevice.h"
#include "RpcEngine.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace usbsim
{

namespace
{
constexpr uint8_t requestTypeDeviceToHost = 0x80;
constexpr uint8_t requestGetDescriptor = 6;
constexpr uint8_t descriptorDevice = 1;
constexpr uint8_t descriptorString = 3;
// 126 units take 252 bytes, and with the 2-byte header that gives 254, the largest even length a
// single byte can hold.
constexpr size_t maxStringUnits = 126;   // bLength is one byte

std::vector<uint8_t> deviceDescriptor (const DeviceConfig& cfg)
{
    // Standard 18-byte device descriptor: USB 2.0, class fields zero, 64-byte control packets,
    // vendor, product and release as little-endian pairs, the three string indices, and one
    // configuration.
    return { 18, descriptorDevice, 0x00, 0x02, 0, 0, 0, 64,
             (uint8_t) cfg.vendorID, (uint8_t) (cfg.vendorID >> 8),
             (uint8_t) cfg.productID, (uint8_t) (cfg.productID >> 8),
             (uint8_t) cfg.releaseNumber, (uint8_t) (cfg.releaseNumber >> 8),
             cfg.iManufacturer, cfg.iProduct, cfg.iSerialNumber, 1 };
}

// A text too long for bLength is cut to fit, or sent whole after a bLength that says less.
std::vector<uint8_t> stringDescriptor (const std::u16string& text, bool pastLengthByte)
{
    const size_t units = pastLengthByte ? text.size() : std::min (text.size(), maxStringUnits);
    // bLength is capped even when the text is not, so a 200-unit text with pastLengthByte set gets
    // bLength 254 but carries 400 text bytes after the header.
    std::vector<uint8_t> bytes { (uint8_t) (2 + 2 * std::min (units, maxStringUnits)), descriptorString };

    for (size_t i = 0; i < units; ++i)
    {
        // Each UTF-16 unit goes out low byte first.
        bytes.push_back ((uint8_t) text[i]);
        bytes.push_back ((uint8_t) (text[i] >> 8));
    }

    return bytes;
}
} // namespace

Device::Device (DeviceConfig config)
    : cfg (std::move (config)),
      engine (std::make_unique<RpcEngine> (cfg)),
      interfaceOpen (cfg.interfaces.size(), false)
{
}

Device::~Device() = default;

bool Device::isAttached() const noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    return engine->attached;
}

void Device::unplug()
{
    std::lock_guard<std::mutex> guard (lock);
    engine->attached = false;
}

bool Device::controlIn (uint8_t requestType, uint8_t request, uint16_t value, uint16_t languageOrIndex,
                        uint8_t* buffer, uint16_t length, uint32_t& done)
{
    std::lock_guard<std::mutex> guard (lock);
    // done is cleared first so that every false return reports zero bytes.
    done = 0;

    if (! engine->attached)
        return false;

    // Every request made while attached is logged, including those refused just below, so tests
    // can see exactly what the host asked.
    setupPackets.push_back ({ requestType, request, value, languageOrIndex, length });
    if (requestType != requestTypeDeviceToHost || request != requestGetDescriptor)
        return false;

    std::vector<uint8_t> descriptor;
    // The low byte of wValue is the descriptor index and the high byte is its type.
    const uint8_t descriptorIndex = (uint8_t) value;

    switch (value >> 8)
    {
        case descriptorDevice:
            if (descriptorIndex != 0)
                return false;

            descriptor = deviceDescriptor (cfg);
            // A deviceDescriptorLength of 18 or more leaves the descriptor whole; a smaller value
            // cuts it to that many bytes.
            descriptor.resize (std::min<size_t> (descriptor.size(), cfg.faults.deviceDescriptorLength));
            break;

        case descriptorString:
        {
            // Index 0 lists the languages; every language gets the same texts.
            if (descriptorIndex == 0)
            {
                // A four-byte list with a single language ID; languageOrIndex is not looked at for
                // any descriptor.
                descriptor = { 4, descriptorString, 0x09, 0x04 };
                break;
            }

            const auto text = cfg.strings.find (descriptorIndex);

            if (text == cfg.strings.end())
                return false;

            descriptor = stringDescriptor (text->second, cfg.faults.stringsPastLengthByte);
            break;
        }

        default:
            return false;
    }

    // Never copies more than the host asked for, so a request for 8 bytes of the 18-byte device
    // descriptor gets 8 and done is 8.
    done = (uint32_t) std::min<size_t> (length, descriptor.size());
    std::memcpy (buffer, descriptor.data(), done);
    return true;
}

bool Device::openInterface (int interfaceIndex)
{
    std::lock_guard<std::mutex> guard (lock);

    // A second open of an interface that is already open is refused until closeInterface is
    // called.
    if (! engine->attached || interfaceIndex < 0 || (size_t) interfaceIndex >= interfaceOpen.size()
        || interfaceOpen[(size_t) interfaceIndex])
        return false;

    interfaceOpen[(size_t) interfaceIndex] = true;
    return true;
}

void Device::closeInterface (int interfaceIndex)
{
    std::lock_guard<std::mutex> guard (lock);

    // An index out of range does nothing, and so does closing an interface that is already closed.
    if (interfaceIndex >= 0 && (size_t) interfaceIndex < interfaceOpen.size())
        interfaceOpen[(size_t) interfaceIndex] = false;
}

bool Device::isInterfaceOpen (int interfaceIndex) const
{
    std::lock_guard<std::mutex> guard (lock);
    return interfaceIndex >= 0 && (size_t) interfaceIndex < interfaceOpen.size() && interfaceOpen[(size_t) interfaceIndex];
}

bool Device::hasEndpoint (uint8_t endpoint, bool in) const
{
    // Bit 7 of the address marks IN. The direction must match before any configured bulk endpoint
    // can match, so interrupt endpoints are never used for bulk transfers.
    if (((endpoint & 0x80) != 0) != in)
        return false;

    for (const auto& interface : cfg.interfaces)
        for (const auto& e : interface.endpoints)
            if (e.address == endpoint && e.type == EndpointType::bulk)
                return true;

    return false;
}

bool Device::bulkOut (uint8_t endpoint, const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> guard (lock);
    // Refused when the address is not a configured bulk OUT endpoint; otherwise the engine
    // decides, including its own attached and fault checks.
    return hasEndpoint (endpoint, false) && engine->receive (data, length);
}

bool Device::bulkIn (uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t& received)
{
    received = 0;

    if (! hasEndpoint (endpoint, true))
        return false;

    // The device is not held while the reply is being "prepared", so others may use it meanwhile.
    std::unique_lock<std::mutex> guard (lock);
    const auto readyAt = engine->replyReadyAt();
    guard.unlock();
    std::this_thread::sleep_until (readyAt);
    guard.lock();

    // While the lock was released, a new request or a flush may have replaced or dropped the
    // reply, and send then works on whatever is pending now.
    return engine->send (data, length, received);
}

bool Device::isInPipeStalled() const noexcept
{
    return cfg.faults.inPipeStalled;
}

void Device::flushIn (uint8_t endpoint)
{
    std::lock_guard<std::mutex> guard (lock);

    // Only the address of a configured bulk IN endpoint drops the pending reply; any other address
    // does nothing.
    if (hasEndpoint (endpoint, true))
        engine->discardReply();
}

// These accessors copy under the lock, so tests can read state while other threads keep using the
// device.
std::vector<JournalEntry> Device::journal() const
{
    std::lock_guard<std::mutex> guard (lock);
    return engine->journal;
}

std::vector<SetupPacket> Device::controlRequests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return setupPackets;
}

std::vector<uint16_t> Device::rangeWords (int rangeIndex) const
{
    std::lock_guard<std::mutex> guard (lock);
    return engine->rangeWords (rangeIndex);
}

std::vector<int> Device::programStates() const
{
    std::lock_guard<std::mutex> guard (lock);
    return engine->states;
}

std::vector<uint32_t> Device::programStateParams() const
{
    std::lock_guard<std::mutex> guard (lock);
    return engine->stateParams;
}

} // namespace usbsim
