#include "MacTransportTest.h"

#include <algorithm>

void MacTransportTest::SetUp()
{
    usbsim::Bus::instance().clear();
    iokitstandin::reset();
    rpc.reset (createRpc());
    ASSERT_NE (rpc, nullptr);
}

void MacTransportTest::TearDown()
{
    // The service is released before the checks, so its shared platform state is expected to be
    // gone when they run.
    rpc.reset();
    EXPECT_EQ (iokitstandin::liveObjects(), 0);
    EXPECT_EQ (iokitstandin::badReleases(), 0);
    EXPECT_EQ (MacIf::RefCount, 0);
    EXPECT_EQ (MacIf::theIf, nullptr);
    usbsim::Bus::instance().clear();
    iokitstandin::reset();
}

std::shared_ptr<usbsim::Device> MacTransportTest::attach (usbsim::DeviceConfig config)
{
    return usbsim::Bus::instance().add (std::move (config));
}

std::vector<DevicePtr> MacTransportTest::discover()
{
    std::vector<DevicePtr> found;
    Released<KavraRpc::Enumerator> enumerator (rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
    if (enumerator == nullptr)
        return found;
    while (enumerator->isValid())
    {
        // Positions where getDevice yields null are skipped, and the walk still goes on to the
        // next one.
        if (auto* device = enumerator->getDevice())
            found.emplace_back (device);
        enumerator->next();
    }
    return found;
}

usbsim::DeviceConfig deviceWithSerial (const std::u16string& serial)
{
    usbsim::DeviceConfig config;
    config.strings[3] = serial;
    return config;
}

int countCalls (const std::vector<std::string>& record, const std::string& call)
{
    return (int) std::count (record.begin(), record.end(), call);
}
