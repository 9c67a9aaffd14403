/*
 * Walks IOKit's matching services and turns the first usable one into a device object. A service
 * qualifies when it is a USB device with an interface that passes openRpcInterface. That means
 * exactly two endpoints, the vendor-specific class with an accepted subclass and protocol, one
 * bulk pipe in each direction and a string descriptor that ends in "(RPC)". The interface is
 * opened during the checks, and OpenInterface closes it again unless it is handed to
 * UsbDevice_Mac. The enumerator holds the iterator and one current service; it releases the
 * current one whenever it moves on, and both in its destructor.
 */
#include "Enumerator_Mac.h"

#include "MacIf.h"
#include "UsbDevice_Mac.h"

#include <cstring>

namespace
{
constexpr UInt16 interfaceStringBytes = 514;
// text holds this many characters plus one byte more.
constexpr size_t maxInterfaceChars = 256;

// Closes an opened interface on every way out but the one that hands it on.
class OpenInterface
{
public:
    explicit OpenInterface (IOUSBInterfaceInterface500** i) noexcept : usbInterface (i) {}
    ~OpenInterface()
    {
        if (usbInterface != nullptr)
            (*usbInterface)->USBInterfaceClose (usbInterface);
    }
    OpenInterface (const OpenInterface&) = delete;
    OpenInterface& operator= (const OpenInterface&) = delete;

    // After keep the destructor closes nothing, and the open interface goes on with the returned
    // reference.
    void keep() noexcept { usbInterface = nullptr; }

private:
    IOUSBInterfaceInterface500** usbInterface;
};

bool hasRpcClass (IOUSBInterfaceInterface500** usbInterface)
{
    UInt8 interfaceClass = 0, subClass = 0, protocol = 0;
    // Class 0xFF is vendor-specific. Each query runs only when the one before succeeded and
    // matched.
    return (*usbInterface)->GetInterfaceClass (usbInterface, &interfaceClass) == kIOReturnSuccess
           && interfaceClass == 0xFF
           && (*usbInterface)->GetInterfaceSubClass (usbInterface, &subClass) == kIOReturnSuccess
           && (subClass == 0x44 || subClass == 0xFF)
           && (*usbInterface)->GetInterfaceProtocol (usbInterface, &protocol) == kIOReturnSuccess
           && (protocol == 0x00 || protocol == 0xFF);
}

// The last bulk pipe of each direction wins; both directions must be there.
bool findBulkPipes (IOUSBInterfaceInterface500** usbInterface, UInt8 endpoints, UInt8& inPipe, UInt8& outPipe)
{
    inPipe = outPipe = 0;
    // Pipe indices start at 1, because index 0 is the default control pipe.
    for (unsigned pipe = 1; pipe <= endpoints; ++pipe)
    {
        UInt8 direction = 0, number = 0, transferType = 0, interval = 0;
        UInt16 maxPacketSize = 0;
        if ((*usbInterface)
                    ->GetPipeProperties (usbInterface, (UInt8) pipe, &direction, &number, &transferType, &maxPacketSize,
                                         &interval)
                != kIOReturnSuccess
            || transferType != kUSBBulk)
            continue;
        if (direction == kUSBIn)
            inPipe = (UInt8) pipe;
        else if (direction == kUSBOut)
            outPipe = (UInt8) pipe;
    }
    return inPipe != 0 && outPipe != 0;
}

// An RPC interface names itself "... (RPC)": from its first "(" to the end.
bool isRpcName (const char* text)
{
    const char* bracket = std::strchr (text, '(');
    // Only the first "(" counts: "Port (RPC)" matches, but "A (B) (RPC)" does not, and nothing may
    // follow the ")".
    return bracket != nullptr && std::strcmp (bracket, "(RPC)") == 0;
}
} // namespace

KavraRpcMac::Enumerator_Mac::Enumerator_Mac (io_iterator_t iterator_, uint16_t vendorID_, uint16_t productID_)
    : iterator (iterator_), current (IOIteratorNext (iterator_)), vendorID (vendorID_), productID (productID_)
{
}

KavraRpcMac::Enumerator_Mac::~Enumerator_Mac()
{
    if (current != 0)
        IOObjectRelease (current);
    IOObjectRelease (iterator);
}

// The end is final: the iterator is not asked again once it ran out.
bool KavraRpcMac::Enumerator_Mac::next()
{
    // Once current is 0 it stays 0, and next keeps returning false.
    if (current == 0)
        return false;
    IOObjectRelease (current);
    current = IOIteratorNext (iterator);
    return current != 0;
}

KavraRpc::UsbDevice* KavraRpcMac::Enumerator_Mac::getDevice()
{
    // Every service that fails a check is passed over by next(), which also releases it.
    for (; current != 0; next())
    {
        if (! IOObjectConformsTo (current, MacIf::szDeviceClass))
            continue;

        auto device = queryServiceInterface<IOUSBDeviceInterface500> (current, kIOUSBDeviceUserClientTypeID,
                                                                      kIOUSBDeviceInterfaceID500);
        if (! device)
            continue;

        IOUSBFindInterfaceRequest request;
        request.bInterfaceClass = kIOUSBFindInterfaceDontCare;
        request.bInterfaceSubClass = kIOUSBFindInterfaceDontCare;
        request.bInterfaceProtocol = kIOUSBFindInterfaceDontCare;
        request.bAlternateSetting = kIOUSBFindInterfaceDontCare;
        io_iterator_t found = 0;
        // A device whose interfaces cannot be listed is skipped.
        if ((*device.get())->CreateInterfaceIterator (device.get(), &request, &found) != kIOReturnSuccess)
            continue;

        const IoObjectRef interfaces (found);
        // Interfaces are tried in order and the first that passes is taken; IoObjectRef releases
        // each service it looked at.
        while (const io_service_t service = IOIteratorNext (interfaces.get()))
        {
            const IoObjectRef interfaceService (service);
            UInt8 inPipe = 0, outPipe = 0;
            if (auto usbInterface = openRpcInterface (device.get(), service, inPipe, outPipe))
                return new UsbDevice_Mac (device.get(), usbInterface.release(), inPipe, outPipe);
        }
    }
    return nullptr;
}

IoInterfaceRef<IOUSBInterfaceInterface500> KavraRpcMac::Enumerator_Mac::openRpcInterface (
    IOUSBDeviceInterface500** device, io_service_t service, UInt8& inPipe, UInt8& outPipe)
{
    auto usbInterface = queryServiceInterface<IOUSBInterfaceInterface500> (service, kIOUSBInterfaceUserClientTypeID,
                                                                           kIOUSBInterfaceInterfaceID500);
    if (! usbInterface)
        return {};

    UInt8 endpoints = 0;
    // With exactly two endpoints, findBulkPipes succeeds only when one is bulk in and the other
    // bulk out.
    if ((*usbInterface.get())->GetNumEndpoints (usbInterface.get(), &endpoints) != kIOReturnSuccess || endpoints != 2
        || ! hasRpcClass (usbInterface.get()))
        return {};

    UInt8 stringIndex = 0;
    // Without a string index there is no name to check.
    if ((*usbInterface.get())->USBInterfaceGetStringIndex (usbInterface.get(), &stringIndex) != kIOReturnSuccess
        || stringIndex == 0)
        return {};

    // From here on every failed check closes the interface through opened.
    if ((*usbInterface.get())->USBInterfaceOpen (usbInterface.get()) != kIOReturnSuccess)
        return {};
    OpenInterface opened (usbInterface.get());

    if (! findBulkPipes (usbInterface.get(), endpoints, inPipe, outPipe))
        return {};

    // The interface string comes through the device, not the interface.
    UInt8 descriptor[interfaceStringBytes] = {};
    UInt32 received = 0;
    if (! readStringDescriptor (device, stringIndex, descriptor, interfaceStringBytes, received))
        return {};
    char text[maxInterfaceChars + 1];
    // The descriptor is turned into at most 256 characters of text, which is then matched by name.
    descriptorText (descriptor, received, maxInterfaceChars, text);
    if (! isRpcName (text))
        return {};

    // Only an interface that passed every check leaves this function open.
    opened.keep();
    return usbInterface;
}
