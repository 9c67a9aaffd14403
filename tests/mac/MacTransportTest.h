#pragma once

#include "rpc/mac/KavraRpcMac.h"
#include "rpc/mac/MacIf.h"
#include "standin/iokit/IOKitStandIn.h"
#include "tests/support/Released.h"
#include "usbsim/SimDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using DevicePtr = Released<KavraRpc::UsbDevice>;

// A clean bus and stand-in, and one service, for every test. Afterwards no
// IOKit object may be left alive or released twice, and the shared state is gone.
class MacTransportTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<usbsim::Device> attach (usbsim::DeviceConfig config = {});
    // The dialog's walk over the bus: every device that getDevice hands out, in order.
    std::vector<DevicePtr> discover();

    Released<KavraRpc> rpc;
};

// A device with its own serial number and default RPC interface.
usbsim::DeviceConfig deviceWithSerial (const std::u16string& serial);

// How often a call name appears in a record.
int countCalls (const std::vector<std::string>& record, const std::string& call);
