#include "Enumerator_Win.h"

#include "UsbDevice_Win.h"
#include "WinIf.h"

#include <memory>
#include <vector>

const GUID KavraRpcWin::Enumerator_Win::interfaceClass = {
    0x72B7FC1C, 0x2485, 0x2485, { 0x81, 0xE4, 0x91, 0x0F, 0x74, 0xBD, 0x73, 0x58 }
};

namespace
{
struct FileCloser
{
    void operator() (HANDLE file) const { CloseHandle (file); }
};
using OwnedFile = std::unique_ptr<void, FileCloser>;

// The first bulk pipe of each direction. The interface string is asked for
// but not read: an interface that cannot deliver it gets no pipes.
void findBulkPipes (WINUSB_INTERFACE_HANDLE handle, UCHAR& inPipe, UCHAR& outPipe)
{
    USB_INTERFACE_DESCRIPTOR settings {};
    if (! WinIf::WinUsb_QueryInterfaceSettings (handle, 0, &settings) || settings.iInterface == 0)
        return;

    UCHAR text[200];
    ULONG received = 0;
    if (! WinIf::WinUsb_GetDescriptor (handle, USB_STRING_DESCRIPTOR_TYPE, settings.iInterface, 0, text,
                                       sizeof (text), &received))
        return;

    for (UCHAR pipeIndex = 0; pipeIndex < settings.bNumEndpoints; ++pipeIndex)
    {
        WINUSB_PIPE_INFORMATION pipe {};
        if (! WinIf::WinUsb_QueryPipe (handle, 0, pipeIndex, &pipe) || pipe.PipeType != UsbdPipeTypeBulk)
            continue;

        UCHAR& slot = (pipe.PipeId & 0x80) != 0 ? inPipe : outPipe;
        if (slot == 0)
            slot = pipe.PipeId;
    }
}
} // namespace

KavraRpcWin::Enumerator_Win::Enumerator_Win (WinIf* platformToken, uint16_t vendor, uint16_t product)
    : platform (platformToken), vendorID (vendor), productID (product)
{
    // Not DIGCF_PRESENT: interfaces of detached devices are listed too, and passed over because they cannot be opened.
    deviceInfoSet = WinIf::SetupDiGetClassDevsA (&interfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    next();
}

KavraRpcWin::Enumerator_Win::~Enumerator_Win()
{
    WinIf::SetupDiDestroyDeviceInfoList (deviceInfoSet);
}

bool KavraRpcWin::Enumerator_Win::isValid() const
{
    return valid && matched;
}

bool KavraRpcWin::Enumerator_Win::next()
{
    if (! valid)
        return false;

    do
    {
        ++index;
        matched = false;
        interfaceData.cbSize = sizeof (SP_DEVICE_INTERFACE_DATA);
        valid = WinIf::SetupDiEnumDeviceInterfaces (deviceInfoSet, nullptr, &interfaceClass, (DWORD) index,
                                                    &interfaceData)
             != FALSE;
        if (! valid)
            break;

        // Opened even without a filter, so that only devices that can be opened are reported.
        UsbDevice* const device = getDevice();
        if (device == nullptr)
            continue;

        matched = (vendorID == 0xFFFF || device->getVendorID() == vendorID)
               && (productID == 0xFFFF || device->getProductID() == productID);
        device->Release();
    } while (! matched && valid);

    return valid && matched;
}

HANDLE KavraRpcWin::Enumerator_Win::openInterfaceFile()
{
    DWORD required = 0;
    WinIf::SetupDiGetDeviceInterfaceDetailA (deviceInfoSet, &interfaceData, nullptr, 0, &required, nullptr);
    // A reported size below the record's fixed part would let the record overrun its buffer.
    if (required < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return INVALID_HANDLE_VALUE;

    std::vector<BYTE> buffer (required);
    auto* const detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A> (buffer.data());
    detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (! WinIf::SetupDiGetDeviceInterfaceDetailA (deviceInfoSet, &interfaceData, detail, required, nullptr, nullptr))
        return INVALID_HANDLE_VALUE;

    return CreateFileA (detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

KavraRpc::UsbDevice* KavraRpcWin::Enumerator_Win::getDevice()
{
    if (! valid)
        return nullptr;

    const HANDLE opened = openInterfaceFile();
    if (opened == INVALID_HANDLE_VALUE)
        return nullptr;

    // Closed again unless the device takes it over.
    OwnedFile file (opened);

    WINUSB_INTERFACE_HANDLE winUsbHandle = nullptr;
    if (! WinIf::WinUsb_Initialize (file.get(), &winUsbHandle))
        return nullptr;

    UCHAR inPipe = 0, outPipe = 0;
    findBulkPipes (winUsbHandle, inPipe, outPipe);
    return new UsbDevice_Win (platform, file.release(), winUsbHandle, inPipe, outPipe);
}
