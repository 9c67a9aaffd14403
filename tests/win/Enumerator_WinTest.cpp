// Enumeration of the RPC interface class: filters, devices that cannot be
// opened, the sticky end, and interfaces that fail to open.

#include "WinTransportFixture.h"

#include "rpc/KavraRpcProtocol.h"

namespace
{
using Enumerator_WinTest = WinTransportTest;

// Runs the RPC enumerator over a table of simulated bus layouts and checks which serial numbers it
// reports, in bus order, for each vendor and product filter. The file also checks three other
// things: the end of an enumeration stays ended, devices handed out outlive their enumerator, and
// a Windows call that fails while an interface is opened only skips that interface, leaving no
// handle open. Each case clears the shared bus and adds its devices. Devices marked as held
// elsewhere get interface 0 opened before enumeration and closed again after the case.
struct DeviceSetup
{
    std::u16string serial;
    uint16_t vendor = 0x1209;
    uint16_t product = 0x4B56;
    bool attached = true;
    bool heldElsewhere = false;
    bool listed = true;               // registered under the RPC interface class
    uint32_t descriptorLength = 18;
};

struct EnumerationCase
{
    const char* name;
    std::vector<DeviceSetup> devices;
    uint16_t vendor;
    uint16_t product;
    std::vector<std::string> reported;   // serial numbers, in order
};

// Each case lists its devices in the order they join the bus, then the vendor and product filter
// and the serials expected, in order. 0xFFFF passes any ID, as the cases with a full list show.
// DeviceSetup fields fill in declaration order, so { u"B", 0x1209, 0x4B56, true, true } is an
// attached device held elsewhere. A 17-byte device descriptor leaves a device with vendor 0, so it
// passes the open filter but fails the 0x1209 one.
const EnumerationCase enumerationCases[] = {
    { "no device", {}, 0xFFFF, 0xFFFF, {} },
    { "three devices, the second held by another program",
      { { u"A" }, { u"B", 0x1209, 0x4B56, true, true }, { u"C" } }, 0xFFFF, 0xFFFF, { "A", "C" } },
    { "vendor filter", { { u"A", 0x1234 }, { u"B", 0x9999 }, { u"C", 0x1234 } }, 0x1234, 0xFFFF, { "A", "C" } },
    { "product filter", { { u"A", 0x1234, 1 }, { u"B", 0x1234, 2 } }, 0xFFFF, 2, { "B" } },
    { "vendor and product filter", { { u"A", 0x1234, 1 }, { u"B", 0x9999, 2 }, { u"C", 0x1234, 2 } }, 0x1234, 2,
      { "C" } },
    { "nothing matches", { { u"A", 0x9999 } }, 0x1234, 0xFFFF, {} },
    { "a detached device is listed but passed over", { { u"A", 0x1209, 0x4B56, false }, { u"B" } }, 0xFFFF, 0xFFFF,
      { "B" } },
    { "an interface of another class", { { u"A", 0x1209, 0x4B56, true, false, false }, { u"B" } }, 0xFFFF, 0xFFFF,
      { "B" } },
    { "a short device descriptor passes an open filter",
      { { u"A", 0x1209, 0x4B56, true, false, true, 17 }, { u"B" } }, 0xFFFF, 0xFFFF, { "<null>", "B" } },
    { "a short device descriptor fails a vendor filter",
      { { u"A", 0x1209, 0x4B56, true, false, true, 17 }, { u"B" } }, 0x1209, 0xFFFF, { "B" } },
};

// Builds one simulated device from a setup and adds it to the shared bus. An unlisted setup moves
// interface 0 to another Windows class, so enumerating the RPC interface class does not see it.
std::shared_ptr<usbsim::Device> addSimulated (const DeviceSetup& setup)
{
    usbsim::DeviceConfig config;
    config.strings[3] = setup.serial;
    config.vendorID = setup.vendor;
    config.productID = setup.product;
    config.attached = setup.attached;
    config.faults.deviceDescriptorLength = setup.descriptorLength;
    if (! setup.listed)
        config.interfaces[0].windowsClassGuid = "{00000000-1111-2222-3333-444444444444}";
    return usbsim::Bus::instance().add (config);
}

TEST_F (Enumerator_WinTest, ReportsTheOpenableMatchingDevicesInSetOrder)
{
    for (const auto& c : enumerationCases)
    {
        SCOPED_TRACE (c.name);
        // The bus is shared between cases, so each case starts from an empty one.
        usbsim::Bus::instance().clear();

        std::vector<std::shared_ptr<usbsim::Device>> held;
        for (const auto& setup : c.devices)
        {
            auto device = addSimulated (setup);
            // Opening interface 0 here, before enumeration, is what keeps the service from opening
            // it. The device is kept so it can be closed again once the case is checked.
            if (setup.heldElsewhere)
            {
                ASSERT_TRUE (device->openInterface (0));
                held.push_back (device);
            }
        }

        auto rpc = service();
        ASSERT_NE (rpc, nullptr);
        Released<KavraRpc::Enumerator> devices (rpc->EnumerateCompatibleDevices (c.vendor, c.product));
        ASSERT_NE (devices, nullptr);

        std::vector<std::string> reported;
        // Each step hands out its own device. Serials are collected so both order and content are
        // compared.
        for (; devices->isValid(); devices->next())
        {
            Released<KavraRpc::UsbDevice> device (devices->getDevice());
            ASSERT_NE (device, nullptr);
            reported.push_back (textOf (device->getSerialNumber()));
        }
        EXPECT_EQ (reported, c.reported);

        // The end is sticky.
        EXPECT_FALSE (devices->next());
        // A second next() past the end must fail too, and getDevice() must stay null.
        EXPECT_FALSE (devices->next());
        EXPECT_FALSE (devices->isValid());
        EXPECT_EQ (devices->getDevice(), nullptr);

        for (auto& device : held)
            device->closeInterface (0);
    }
}

TEST_F (Enumerator_WinTest, DevicesAndEnumeratorAreIndependent)
{
    addDevice (deviceWithSerial (u"A"));
    addDevice (deviceWithSerial (u"B"));
    auto rpc = service();
    Released<KavraRpc::Enumerator> devices (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));

    Released<KavraRpc::UsbDevice> first (devices->getDevice());
    ASSERT_NE (first, nullptr);
    // While the caller holds the first device, the probe of the second must not disturb it.
    EXPECT_TRUE (devices->next());
    Released<KavraRpc::UsbDevice> second (devices->getDevice());
    ASSERT_NE (second, nullptr);
    // Destroying the enumerator here shows that both devices it handed out live on by themselves
    // and can still transact.
    devices.reset();

    EXPECT_EQ (textOf (first->getSerialNumber()), "A");
    EXPECT_EQ (textOf (second->getSerialNumber()), "B");
    EXPECT_TRUE (first->UsbTransact (KavraRpcProtocol::cmdProbe, nullptr, 0, nullptr, 0, 0));
    EXPECT_TRUE (second->UsbTransact (KavraRpcProtocol::cmdProbe, nullptr, 0, nullptr, 0, 0));
}

struct OpenFailureCase
{
    const char* name;
    const char* failingCall;
};

// Each case makes one Windows call of the open path fail, from getting the device information set
// to initialising WinUSB.
const OpenFailureCase openFailureCases[] = {
    { "no device information set", "SetupDiGetClassDevsA" },
    { "the interface path is not given", "SetupDiGetDeviceInterfaceDetailA" },
    { "the interface file does not open", "CreateFileA" },
    { "WinUSB refuses the file", "WinUsb_Initialize" },
};

TEST_F (Enumerator_WinTest, InterfacesThatFailToOpenAreSkippedWithoutLeaks)
{
    auto device = addDevice();
    auto rpc = service();

    for (const auto& c : openFailureCases)
    {
        SCOPED_TRACE (c.name);
        win32standin::setCallFailing (c.failingCall, true);
        {
            // The enumerator has its own scope, so it is destroyed before the interface state and
            // the handle count are checked.
            Released<KavraRpc::Enumerator> devices (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
            EXPECT_FALSE (devices->isValid());
            EXPECT_EQ (devices->getDevice(), nullptr);
        }
        EXPECT_FALSE (device->isInterfaceOpen (0));
        // Zero open handles means every handle taken before the failing call was given back.
        EXPECT_EQ (win32standin::openHandleCount(), 0);

        // With the call working again the same device is found, so the failure left nothing behind
        // that blocks it.
        win32standin::setCallFailing (c.failingCall, false);
        Released<KavraRpc::Enumerator> devices (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
        EXPECT_TRUE (devices->isValid());
    }
}
} // namespace
