// WinUSB over the simulated bus: one WinUSB handle per opened interface
// file, descriptors by control request, bulk pipes by endpoint address.

#include "StandinState.h"

#include <algorithm>
#include <cstring>

using win32standin::InterfaceObject;
using win32standin::PendingTransfer;
using win32standin::StandinState;

namespace
{
// Written to Internal while a transfer waits in the pending table. It is nonzero, so
// WinUsb_GetOverlappedResult returns FALSE and reports it as the last error if the record reaches
// it with no pending entry left.
constexpr ULONG_PTR statusPending = 0x103;

// Copies the record under the lock. The copied shared_ptr keeps the device alive for the caller
// after the lock is released. An unknown handle sets ERROR_INVALID_HANDLE.
bool lookUp (WINUSB_INTERFACE_HANDLE handle, InterfaceObject& object)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto found = state.interfaces.find (handle);
    if (found == state.interfaces.end())
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return false;
    }
    object = found->second;
    return true;
}

const usbsim::InterfaceConfig& configOf (const InterfaceObject& object)
{
    // The interface index was fixed when the file was opened and is not range-checked here.
    return object.device->config().interfaces[(size_t) object.interfaceIndex];
}

bool isBulkPipe (const InterfaceObject& object, UCHAR pipe, bool in)
{
    // Bit 7 of an endpoint address marks IN. A read must name an IN address and a write must not:
    // 0x81 passes for a read and 0x01 for a write.
    if (((pipe & 0x80) != 0) != in)
        return false;
    const auto& endpoints = configOf (object).endpoints;
    // Any listed endpoint with exactly this address passes, whatever its type.
    return std::any_of (endpoints.begin(), endpoints.end(),
                        [pipe] (const auto& endpoint) { return endpoint.address == pipe; });
}

bool runTransfer (const PendingTransfer& transfer, ULONG& count)
{
    // count starts at 0, so a failed transfer reports no bytes. An IN transfer reports what the
    // device delivered, which may be less than length. An OUT transfer that succeeds reports the
    // full length.
    count = 0;
    if (transfer.in)
    {
        uint32_t received = 0;
        if (! transfer.device->bulkIn (transfer.pipe, transfer.buffer, transfer.length, received))
            return false;
        count = received;
        return true;
    }

    if (! transfer.device->bulkOut (transfer.pipe, transfer.buffer, transfer.length))
        return false;
    count = transfer.length;
    return true;
}

void complete (LPOVERLAPPED overlapped, bool ok, ULONG count)
{
    // Internal is 0 on success and otherwise holds the Win32 error, which
    // WinUsb_GetOverlappedResult hands to SetLastError.
    overlapped->Internal = ok ? 0 : (ULONG_PTR) ERROR_GEN_FAILURE;
    overlapped->InternalHigh = count;
}

BOOL transfer (WINUSB_INTERFACE_HANDLE handle, bool in, UCHAR pipe, PUCHAR buffer, ULONG length,
               PULONG lengthTransferred, LPOVERLAPPED overlapped)
{
    auto& state = StandinState::get();
    InterfaceObject object;
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock (state.mutex);
        // Logged before the handle check, so calls that fail are recorded too.
        state.pipeCalls.push_back ({ in ? "WinUsb_ReadPipe" : "WinUsb_WritePipe", pipe });
        const auto found = state.interfaces.find (handle);
        if (found == state.interfaces.end())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = found->second;

        // An OVERLAPPED record serves one transfer at a time and carries a real event.
        if (overlapped != nullptr
            && (state.events.count (overlapped->hEvent) == 0 || state.pending.count (overlapped) != 0))
        {
            SetLastError (ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A transfer can wait only when there is an OVERLAPPED record. Without one, the call runs
        // immediately even when transfersPending is set.
        pending = state.transfersPending && overlapped != nullptr;
    }

    // Runs outside the state mutex, on the copied record, reading the device's config.
    if (! isBulkPipe (object, pipe, in))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // Zeroed first, so a failure or a pending return after this point reports zero bytes.
    if (lengthTransferred != nullptr)
        *lengthTransferred = 0;

    // Only the buffer pointer is kept. For a pending transfer, the caller's buffer must stay valid
    // until WinUsb_GetOverlappedResult runs it.
    const PendingTransfer request { handle, object.device, in, pipe, buffer, length };
    if (pending)
    {
        {
            std::lock_guard<std::mutex> lock (state.mutex);
            // The table is keyed by the OVERLAPPED address, which is why the check above refuses a
            // second transfer on the same record until this one is collected.
            state.pending[overlapped] = request;
        }
        overlapped->Internal = statusPending;
        overlapped->InternalHigh = 0;
        SetLastError (ERROR_IO_PENDING);
        return FALSE;
    }

    ULONG count = 0;
    const bool ok = runTransfer (request, count);
    // An immediate transfer still fills the OVERLAPPED, so a later WinUsb_GetOverlappedResult
    // finds no pending entry and returns these results.
    if (overlapped != nullptr)
        complete (overlapped, ok, count);
    if (lengthTransferred != nullptr)
        *lengthTransferred = count;
    if (! ok)
    {
        SetLastError (ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

BOOL notSupported()
{
    SetLastError (ERROR_NOT_SUPPORTED);
    return FALSE;
}
} // namespace

extern "C"
{

BOOL WINAPI WinUsb_Initialize (HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    auto& state = StandinState::get();
    // callFails locks the mutex itself, so it must run before the lock below is taken.
    if (state.callFails ("WinUsb_Initialize"))
        return FALSE;

    std::lock_guard<std::mutex> lock (state.mutex);
    const auto file = state.files.find (DeviceHandle);
    if (file == state.files.end())
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // WinUSB works only on files opened for overlapped I/O.
    if (InterfaceHandle == nullptr || (file->second.flags & FILE_FLAG_OVERLAPPED) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // The WinUSB handle holds its own reference to the file's device and keeps the file's
    // interface index.
    auto* handle = state.newHandle();
    state.interfaces[handle] = { file->second.device, file->second.interfaceIndex };
    state.logHandleCall ("WinUsb_Initialize", handle);
    *InterfaceHandle = handle;
    return TRUE;
}

BOOL WINAPI WinUsb_Free (WINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // The handle is removed first. A second WinUsb_Free on the same handle then fails with
    // ERROR_INVALID_HANDLE.
    if (state.interfaces.erase (InterfaceHandle) == 0)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Transfers never waited for end with their handle.
    for (auto transfer = state.pending.begin(); transfer != state.pending.end();)
        transfer = transfer->second.handle == InterfaceHandle ? state.pending.erase (transfer) : std::next (transfer);
    state.logHandleCall ("WinUsb_Free", InterfaceHandle);
    return TRUE;
}

BOOL WINAPI WinUsb_GetDescriptor (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                  USHORT LanguageID, PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred)
{
    auto& state = StandinState::get();
    if (state.callFails ("WinUsb_GetDescriptor"))
        return FALSE;

    InterfaceObject object;
    if (! lookUp (InterfaceHandle, object))
        return FALSE;

    // What lies past the delivered bytes is whatever the caller's buffer held; a pattern
    // there, rather than the zeros a fresh stack often holds, catches a caller that reads it.
    const auto delivered = [&] (ULONG count)
    {
        // Example: with BufferLength 18 and count 9, bytes 9 to 17 become 0xA5.
        if (count < BufferLength)
            std::memset (Buffer + count, 0xA5, BufferLength - count);
        if (LengthTransferred != nullptr)
            *LengthTransferred = count;
        return TRUE;
    };

    {
        std::lock_guard<std::mutex> lock (state.mutex);
        // An override is checked first and skips the device entirely. Bytes past BufferLength are
        // dropped: a 20-byte override into a 9-byte buffer copies 9 and reports 9.
        const auto found = state.descriptorOverrides.find ({ DescriptorType, Index });
        if (found != state.descriptorOverrides.end())
        {
            const auto count = std::min<ULONG> (BufferLength, (ULONG) found->second.size());
            std::memcpy (Buffer, found->second.data(), count);
            return delivered (count);
        }
    }

    // A standard GET_DESCRIPTOR request. wValue carries the type in its high byte and the index in
    // its low byte, so type 2, index 0 gives 0x0200, and the language ID goes in wIndex. The
    // length is clipped to 0xFFFF, the largest 16-bit length.
    constexpr uint8_t deviceToHost = 0x80, getDescriptor = 6;
    uint32_t done = 0;
    if (! object.device->controlIn (deviceToHost, getDescriptor, (uint16_t) ((DescriptorType << 8) | Index),
                                    LanguageID, Buffer, (uint16_t) std::min<ULONG> (BufferLength, 0xFFFF), done))
    {
        SetLastError (ERROR_GEN_FAILURE);
        return FALSE;
    }
    return delivered (done);
}

BOOL WINAPI WinUsb_QueryInterfaceSettings (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                           PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor)
{
    auto& state = StandinState::get();
    if (state.callFails ("WinUsb_QueryInterfaceSettings"))
        return FALSE;

    InterfaceObject object;
    if (! lookUp (InterfaceHandle, object))
        return FALSE;
    // Only alternate setting 0 exists. Any other number reports the end of the list.
    if (AlternateInterfaceNumber != 0)
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }

    // Built from the simulated config: the interface number is the interface index, the alternate
    // setting is 0, and the endpoint count is the number of listed endpoints.
    const auto& config = configOf (object);
    *UsbAltInterfaceDescriptor = { sizeof (USB_INTERFACE_DESCRIPTOR), USB_INTERFACE_DESCRIPTOR_TYPE,
                                   (UCHAR) object.interfaceIndex, 0, (UCHAR) config.endpoints.size(),
                                   config.interfaceClass, config.interfaceSubClass, config.interfaceProtocol,
                                   config.stringIndex };
    return TRUE;
}

BOOL WINAPI WinUsb_QueryPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber, UCHAR PipeIndex,
                              PWINUSB_PIPE_INFORMATION PipeInformation)
{
    InterfaceObject object;
    if (! lookUp (InterfaceHandle, object))
        return FALSE;

    const auto& endpoints = configOf (object).endpoints;
    // PipeIndex counts the listed endpoints from 0. An index past the end, or a nonzero alternate
    // setting, gives ERROR_NO_MORE_ITEMS.
    if (AlternateInterfaceNumber != 0 || PipeIndex >= endpoints.size())
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }

    const auto& endpoint = endpoints[PipeIndex];
    // The config's type value is passed through unchanged as a USBD_PIPE_TYPE.
    PipeInformation->PipeType = (USBD_PIPE_TYPE) endpoint.type;
    PipeInformation->PipeId = endpoint.address;
    PipeInformation->MaximumPacketSize = endpoint.maxPacketSize;
    PipeInformation->Interval = 0;
    return TRUE;
}

BOOL WINAPI WinUsb_ReadPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                             PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    return transfer (InterfaceHandle, true, PipeID, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WINAPI WinUsb_WritePipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                              PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    return transfer (InterfaceHandle, false, PipeID, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WINAPI WinUsb_FlushPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID)
{
    {
        auto& state = StandinState::get();
        std::lock_guard<std::mutex> lock (state.mutex);
        // Logged before the handle check, as reads and writes are.
        state.pipeCalls.push_back ({ "WinUsb_FlushPipe", PipeID });
    }

    InterfaceObject object;
    if (! lookUp (InterfaceHandle, object))
        return FALSE;
    // Only IN pipes can be flushed. An OUT address fails with ERROR_INVALID_PARAMETER.
    if (! isBulkPipe (object, PipeID, true))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object.device->flushIn (PipeID);
    return TRUE;
}

BOOL WINAPI WinUsb_GetOverlappedResult (WINUSB_INTERFACE_HANDLE InterfaceHandle, LPOVERLAPPED lpOverlapped,
                                        LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    InterfaceObject object;
    if (! lookUp (InterfaceHandle, object))
        return FALSE;

    auto& state = StandinState::get();
    PendingTransfer request;
    bool wasPending = false;
    {
        std::lock_guard<std::mutex> lock (state.mutex);
        // A transfer that is still waiting runs here, but only when bWait is set. With bWait
        // false, the caller gets ERROR_IO_INCOMPLETE and can ask again later.
        const auto found = state.pending.find (lpOverlapped);
        if (found != state.pending.end())
        {
            // A waiting transfer belongs to the handle that issued it. Asking through another
            // handle fails and leaves the entry in place.
            if (found->second.handle != InterfaceHandle)
            {
                SetLastError (ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (! bWait)
            {
                SetLastError (ERROR_IO_INCOMPLETE);
                return FALSE;
            }
            request = found->second;
            // Erased under the lock before the transfer runs, so two waiters cannot both run it,
            // and the OVERLAPPED can carry a new transfer once this call returns.
            state.pending.erase (found);
            wasPending = true;
        }
    }

    if (wasPending)
    {
        ULONG count = 0;
        const bool ok = runTransfer (request, count);
        complete (lpOverlapped, ok, count);
    }

    *lpNumberOfBytesTransferred = (DWORD) lpOverlapped->InternalHigh;
    // Also reached for transfers that completed immediately. The result comes only from Internal
    // and InternalHigh.
    if (lpOverlapped->Internal != 0)
    {
        SetLastError ((DWORD) lpOverlapped->Internal);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI WinUsb_GetAssociatedInterface (WINUSB_INTERFACE_HANDLE, UCHAR, PWINUSB_INTERFACE_HANDLE) { return notSupported(); }
BOOL WINAPI WinUsb_QueryDeviceInformation (WINUSB_INTERFACE_HANDLE, ULONG, PULONG, PVOID) { return notSupported(); }
BOOL WINAPI WinUsb_SetCurrentAlternateSetting (WINUSB_INTERFACE_HANDLE, UCHAR) { return notSupported(); }
BOOL WINAPI WinUsb_GetCurrentAlternateSetting (WINUSB_INTERFACE_HANDLE, PUCHAR) { return notSupported(); }
BOOL WINAPI WinUsb_SetPipePolicy (WINUSB_INTERFACE_HANDLE, UCHAR, ULONG, ULONG, PVOID) { return notSupported(); }
BOOL WINAPI WinUsb_GetPipePolicy (WINUSB_INTERFACE_HANDLE, UCHAR, ULONG, PULONG, PVOID) { return notSupported(); }
BOOL WINAPI WinUsb_ControlTransfer (WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG, PULONG, LPOVERLAPPED) { return notSupported(); }
BOOL WINAPI WinUsb_ResetPipe (WINUSB_INTERFACE_HANDLE, UCHAR) { return notSupported(); }
BOOL WINAPI WinUsb_AbortPipe (WINUSB_INTERFACE_HANDLE, UCHAR) { return notSupported(); }
BOOL WINAPI WinUsb_SetPowerPolicy (WINUSB_INTERFACE_HANDLE, ULONG, ULONG, PVOID) { return notSupported(); }
BOOL WINAPI WinUsb_GetPowerPolicy (WINUSB_INTERFACE_HANDLE, ULONG, PULONG, PVOID) { return notSupported(); }

PUSB_INTERFACE_DESCRIPTOR WINAPI WinUsb_ParseConfigurationDescriptor (PUSB_CONFIGURATION_DESCRIPTOR, PVOID, LONG, LONG,
                                                                      LONG, LONG, LONG)
{
    // Returns null with ERROR_NOT_SUPPORTED, as the BOOL stubs above return FALSE.
    SetLastError (ERROR_NOT_SUPPORTED);
    return nullptr;
}

PUSB_COMMON_DESCRIPTOR WINAPI WinUsb_ParseDescriptors (PVOID, ULONG, PVOID, LONG)
{
    SetLastError (ERROR_NOT_SUPPORTED);
    return nullptr;
}

} // extern "C"

const std::vector<win32standin::Export>& win32standin::winUsbExports()
{
    // Reached through the Library record that StandinState's constructor registers for WINUSB.DLL.
    // The static vector is built on the first call and lasts for the process.
    static const std::vector<Export> exports {
        { "WinUsb_Initialize", exportOf (&WinUsb_Initialize) },
        { "WinUsb_Free", exportOf (&WinUsb_Free) },
        { "WinUsb_GetAssociatedInterface", exportOf (&WinUsb_GetAssociatedInterface) },
        { "WinUsb_GetDescriptor", exportOf (&WinUsb_GetDescriptor) },
        { "WinUsb_QueryInterfaceSettings", exportOf (&WinUsb_QueryInterfaceSettings) },
        { "WinUsb_QueryDeviceInformation", exportOf (&WinUsb_QueryDeviceInformation) },
        { "WinUsb_SetCurrentAlternateSetting", exportOf (&WinUsb_SetCurrentAlternateSetting) },
        { "WinUsb_GetCurrentAlternateSetting", exportOf (&WinUsb_GetCurrentAlternateSetting) },
        { "WinUsb_QueryPipe", exportOf (&WinUsb_QueryPipe) },
        { "WinUsb_SetPipePolicy", exportOf (&WinUsb_SetPipePolicy) },
        { "WinUsb_GetPipePolicy", exportOf (&WinUsb_GetPipePolicy) },
        { "WinUsb_ReadPipe", exportOf (&WinUsb_ReadPipe) },
        { "WinUsb_WritePipe", exportOf (&WinUsb_WritePipe) },
        { "WinUsb_ControlTransfer", exportOf (&WinUsb_ControlTransfer) },
        { "WinUsb_ResetPipe", exportOf (&WinUsb_ResetPipe) },
        { "WinUsb_AbortPipe", exportOf (&WinUsb_AbortPipe) },
        { "WinUsb_FlushPipe", exportOf (&WinUsb_FlushPipe) },
        { "WinUsb_SetPowerPolicy", exportOf (&WinUsb_SetPowerPolicy) },
        { "WinUsb_GetPowerPolicy", exportOf (&WinUsb_GetPowerPolicy) },
        { "WinUsb_GetOverlappedResult", exportOf (&WinUsb_GetOverlappedResult) },
        { "WinUsb_ParseConfigurationDescriptor", exportOf (&WinUsb_ParseConfigurationDescriptor) },
        { "WinUsb_ParseDescriptors", exportOf (&WinUsb_ParseDescriptors) },
    };
    return exports;
}
