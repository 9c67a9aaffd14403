#pragma once

#include "platform/win/KavraRpcWin.h"
#include "platform/win/WinIf.h"
#include "standin/win32/Win32Standin.h"
#include "tests/support/Released.h"
#include "usbsim/SimDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline const std::string winUsb = "WINUSB.DLL";
inline const std::string setupApi = "SETUPAPI.DLL";

// Every test starts with an empty bus, both libraries present and no platform
// state, and must leave no handle open behind it.
class WinTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win32standin::reset();
        usbsim::Bus::instance().clear();
    }

    void TearDown() override
    {
        unloadPlatform();
        usbsim::Bus::instance().clear();
        EXPECT_EQ (WinIf::RefCount, 0);
        EXPECT_EQ (WinIf::theIf, nullptr);
        EXPECT_EQ (win32standin::openHandleCount(), 0) << "handles left open";
    }

    // A failed attempt may leave one library loaded; one service created and
    // released with everything present unloads it again.
    static void unloadPlatform()
    {
        win32standin::reset();
        if (WinIf::theIf == nullptr && (WinIf::hWinUsb != nullptr || WinIf::hSetupApi != nullptr))
            if (auto* rpc = createRpc())
                rpc->Release();
        win32standin::reset();
    }

    static Released<KavraRpc> service() { return Released<KavraRpc> (createRpc()); }

    static std::shared_ptr<usbsim::Device> addDevice (usbsim::DeviceConfig config = {})
    {
        return usbsim::Bus::instance().add (std::move (config));
    }

    static usbsim::DeviceConfig deviceWithSerial (const std::u16string& serial)
    {
        usbsim::DeviceConfig config;
        config.strings[3] = serial;
        return config;
    }

    // The first device of any vendor and product.
    static Released<KavraRpc::UsbDevice> firstDevice (KavraRpc& rpc)
    {
        Released<KavraRpc::Enumerator> devices (rpc.EnumerateCompatibleDevices (0xFFFF, 0xFFFF));
        return Released<KavraRpc::UsbDevice> (devices->isValid() ? devices->getDevice() : nullptr);
    }

    static std::string textOf (const char* text) { return text != nullptr ? text : "<null>"; }
};
