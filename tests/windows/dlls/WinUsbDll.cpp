// The test WINUSB.DLL: the 22 WinUSB entry points over the simulated bus. A
// WinUSB handle stands for one interface opened by one holder; transfers
// complete through the caller's OVERLAPPED and its real event, either at once
// or, with KAVRA_SIM_PENDING=1, later on a pool thread (ERROR_IO_PENDING).

#include "SimulatedBus.h"
#include "UsbSimExports.h"

#include <windows.h>
#include <winternl.h>
#include <winusb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

namespace
{
// The value Internal holds while a request is running, in the form GetOverlappedResult reads it.
constexpr ULONG_PTR statusPending = 0x103;
// The failure status written to Internal; success writes 0.
constexpr ULONG_PTR statusUnsuccessful = 0xC0000001;

// One open interface; pool threads that still complete a transfer keep it alive.
struct Holder
{
    // The handle passed to WinUsb_Initialize, which WinUsb_GetOverlappedResult uses to wait.
    HANDLE file = nullptr;
    // Points into the bus's interface list, which lasts as long as the pinned DLL.
    const SimulatedBus::Interface* target = nullptr;
    std::mutex lock;
    std::condition_variable idle;
    // The number of pool-thread transfers still running, guarded by lock; idle is signalled when
    // it drops to 0.
    int inFlight = 0;
};

std::mutex handlesLock;
// Keyed by the Holder's address, which is also the WINUSB_INTERFACE_HANDLE given to the caller.
std::map<void*, std::shared_ptr<Holder>> handles;

// Returns a shared copy, so the holder survives a concurrent WinUsb_Free; an unknown handle
// returns empty with ERROR_INVALID_HANDLE.
std::shared_ptr<Holder> holderOf (WINUSB_INTERFACE_HANDLE handle)
{
    std::lock_guard<std::mutex> guard (handlesLock);
    const auto found = handles.find (handle);
    if (found == handles.end())
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return {};
    }
    return found->second;
}

const usbsim::InterfaceConfig& configOf (const Holder& holder)
{
    return holder.target->device->config().interfaces[(size_t) holder.target->index];
}

bool isBulkPipe (const Holder& holder, UCHAR pipe, bool in)
{
    const auto& endpoints = configOf (holder).endpoints;
    // The pipe's direction bit must match the request, so 0x81 is accepted only for reads and 0x02
    // only for writes, and the address must be a bulk endpoint of this interface.
    return ((pipe & 0x80) != 0) == in
        && std::any_of (endpoints.begin(), endpoints.end(), [pipe] (const auto& endpoint) {
               return endpoint.address == pipe && endpoint.type == usbsim::EndpointType::bulk;
           });
}

bool transfersPend()
{
    // Read once, so the choice to pend stays the same for the whole process.
    static const bool pend = [] {
        const char* value = std::getenv ("KAVRA_SIM_PENDING");
        return value != nullptr && std::strcmp (value, "1") == 0;
    }();
    return pend;
}

bool overlappedFile (HANDLE file)
{
    IO_STATUS_BLOCK status {};
    ULONG mode = 0;
    constexpr auto fileModeInformation = (FILE_INFORMATION_CLASS) 16;
    // A file opened without FILE_FLAG_OVERLAPPED has one of the synchronous-I/O mode bits set; a
    // failed query also counts as not overlapped.
    return NtQueryInformationFile (file, &status, &mode, sizeof (mode), fileModeInformation) == 0
        && (mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) == 0;
}

struct Transfer
{
    // Holds a reference to the holder, so the holder outlives the caller's WinUsb_Free while this
    // transfer runs.
    std::shared_ptr<Holder> holder;
    bool in = false;
    UCHAR pipe = 0;
    PUCHAR buffer = nullptr;
    ULONG length = 0;
    LPOVERLAPPED overlapped = nullptr;
};

// A read counts what the device delivered; a successful write counts the whole length.
bool run (const Transfer& transfer, ULONG& count)
{
    auto& device = *transfer.holder->target->device;
    count = 0;
    if (transfer.in)
    {
        uint32_t received = 0;
        if (! device.bulkIn (transfer.pipe, transfer.buffer, transfer.length, received))
            return false;
        count = received;
        return true;
    }
    if (! device.bulkOut (transfer.pipe, transfer.buffer, transfer.length))
        return false;
    count = transfer.length;
    return true;
}

// As the kernel completes an I/O request: count and status first, then the event.
void complete (LPOVERLAPPED overlapped, bool ok, ULONG count)
{
    overlapped->InternalHigh = count;
    // The release fence orders the byte count before the status, so a thread that sees Internal
    // change also sees InternalHigh.
    std::atomic_thread_fence (std::memory_order_release);
    overlapped->Internal = ok ? 0 : statusUnsuccessful;
    SetEvent (overlapped->hEvent);
}

DWORD WINAPI completeLater (void* context)
{
    // Takes ownership of the Transfer that pipeTransfer released to the work item.
    const std::unique_ptr<Transfer> transfer (static_cast<Transfer*> (context));
    ULONG count = 0;
    const bool ok = run (*transfer, count);
    complete (transfer->overlapped, ok, count);

    auto& holder = *transfer->holder;
    std::lock_guard<std::mutex> guard (holder.lock);
    // The count drops only after the event is set, so WinUsb_Free cannot release the interface
    // before the caller has been signalled.
    if (--holder.inFlight == 0)
        holder.idle.notify_all();
    return 0;
}

BOOL pipeTransfer (WINUSB_INTERFACE_HANDLE handle, bool in, UCHAR pipe, PUCHAR buffer, ULONG length,
                   PULONG lengthTransferred, LPOVERLAPPED overlapped)
{
    auto holder = holderOf (handle);
    if (holder == nullptr)
        return FALSE;
    // An overlapped request needs an event, because completion is reported only by setting it.
    if (! isBulkPipe (*holder, pipe, in) || (overlapped != nullptr && overlapped->hEvent == nullptr))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroed first, so a pending or failed request reports 0 bytes.
    if (lengthTransferred != nullptr)
        *lengthTransferred = 0;

    auto transfer = std::make_unique<Transfer> (Transfer { std::move (holder), in, pipe, buffer, length, overlapped });
    if (overlapped != nullptr)
    {
        // A new request resets the caller's event, as the I/O manager does.
        ResetEvent (overlapped->hEvent);
        overlapped->InternalHigh = 0;
        overlapped->Internal = statusPending;
    }

    // Only overlapped requests can pend; a synchronous call runs inline even when
    // KAVRA_SIM_PENDING is 1.
    if (overlapped != nullptr && transfersPend())
    {
        auto& owner = *transfer->holder;
        {
            std::lock_guard<std::mutex> guard (owner.lock);
            // Counted before queuing, so a WinUsb_Free arriving meanwhile waits for this transfer.
            ++owner.inFlight;
        }
        if (QueueUserWorkItem (&completeLater, transfer.get(), WT_EXECUTEDEFAULT))
        {
            // The work item now owns the Transfer; ERROR_IO_PENDING with FALSE is how WinUSB
            // reports a started overlapped request.
            transfer.release();
            SetLastError (ERROR_IO_PENDING);
            return FALSE;
        }
        // Queuing failed: the count is undone and Internal is marked failed, but the event is
        // never set.
        std::lock_guard<std::mutex> guard (owner.lock);
        --owner.inFlight;
        overlapped->Internal = statusUnsuccessful;
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    ULONG count = 0;
    const bool ok = run (*transfer, count);
    // Inline completion still fills the OVERLAPPED and sets its event, so callers that wait on it
    // return at once.
    if (overlapped != nullptr)
        complete (overlapped, ok, count);
    if (! ok)
    {
        SetLastError (ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (lengthTransferred != nullptr)
        *lengthTransferred = count;
    return TRUE;
}

BOOL notSupported()
{
    SetLastError (ERROR_NOT_SUPPORTED);
    return FALSE;
}

bool matchesClass (const std::string& text, const GUID& guid)
{
    char expected[40];
    // Formats the GUID in upper case with braces, 38 characters, and compares the configured text
    // to it, uppercasing that text character by character.
    std::snprintf (expected, sizeof (expected), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   (unsigned long) guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                   guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text.size() == std::strlen (expected)
        && std::equal (text.begin(), text.end(), expected,
                       [] (char a, char b) { return std::toupper ((unsigned char) a) == b; });
}
} // namespace

extern "C"
{

BOOL WINAPI WinUsb_Initialize (HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    if (InterfaceHandle == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handle must belong to one of the bus's files; any other handle is rejected.
    const auto* target = SimulatedBus::get().interfaceOfFile (DeviceHandle);
    if (target == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // WinUSB works only on files opened for overlapped I/O.
    if (! overlappedFile (DeviceHandle))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One holder per interface, whatever the share mode of the file allowed.
    if (! target->device->openInterface (target->index))
    {
        // If openInterface fails on an attached device, another holder already has the interface;
        // if the device is detached, it reports the file as gone.
        SetLastError (target->device->isAttached() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    auto holder = std::make_shared<Holder>();
    holder->file = DeviceHandle;
    holder->target = target;
    std::lock_guard<std::mutex> guard (handlesLock);
    // The Holder's address becomes the caller's handle, and the map keeps the Holder alive until
    // WinUsb_Free.
    handles[holder.get()] = holder;
    *InterfaceHandle = holder.get();
    return TRUE;
}

BOOL WINAPI WinUsb_Free (WINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    std::shared_ptr<Holder> holder;
    {
        std::lock_guard<std::mutex> guard (handlesLock);
        // Removing the handle first makes any new call on it fail, while transfers already running
        // keep their own reference.
        const auto found = handles.find (InterfaceHandle);
        if (found == handles.end())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }
        holder = found->second;
        handles.erase (found);
    }

    // Transfers still on their way end before the interface is let go.
    std::unique_lock<std::mutex> guard (holder->lock);
    holder->idle.wait (guard, [&] { return holder->inFlight == 0; });
    holder->target->device->closeInterface (holder->target->index);
    return TRUE;
}

BOOL WINAPI WinUsb_GetDescriptor (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                  USHORT LanguageID, PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred)
{
    const auto holder = holderOf (InterfaceHandle);
    if (holder == nullptr)
        return FALSE;

    constexpr uint8_t deviceToHost = 0x80, getDescriptor = 6;
    uint32_t done = 0;
    // wValue carries the descriptor type in the high byte and the index in the low byte, so type
    // 3, index 2 gives 0x0302; the length is capped at 0xFFFF because wLength is 16 bits.
    if (! holder->target->device->controlIn (deviceToHost, getDescriptor, (uint16_t) ((DescriptorType << 8) | Index),
                                             LanguageID, Buffer, (uint16_t) std::min<ULONG> (BufferLength, 0xFFFF),
                                             done))
    {
        SetLastError (ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (LengthTransferred != nullptr)
        *LengthTransferred = done;
    return TRUE;
}

BOOL WINAPI WinUsb_QueryInterfaceSettings (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                           PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor)
{
    const auto holder = holderOf (InterfaceHandle);
    if (holder == nullptr)
        return FALSE;
    // Only alternate setting 0 exists.
    if (AlternateInterfaceNumber != 0)
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }

    // The interface number is its index in the device configuration, with alternate setting 0 and
    // one entry per configured endpoint.
    const auto& config = configOf (*holder);
    *UsbAltInterfaceDescriptor = { sizeof (USB_INTERFACE_DESCRIPTOR), USB_INTERFACE_DESCRIPTOR_TYPE,
                                   (UCHAR) holder->target->index, 0, (UCHAR) config.endpoints.size(),
                                   config.interfaceClass, config.interfaceSubClass, config.interfaceProtocol,
                                   config.stringIndex };
    return TRUE;
}

BOOL WINAPI WinUsb_QueryPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber, UCHAR PipeIndex,
                              PWINUSB_PIPE_INFORMATION PipeInformation)
{
    const auto holder = holderOf (InterfaceHandle);
    if (holder == nullptr)
        return FALSE;

    const auto& endpoints = configOf (*holder).endpoints;
    // PipeIndex counts the interface's endpoints in configuration order; past the last one the
    // call returns ERROR_NO_MORE_ITEMS.
    if (AlternateInterfaceNumber != 0 || PipeIndex >= endpoints.size())
    {
        SetLastError (ERROR_NO_MORE_ITEMS);
        return FALSE;
    }

    const auto& endpoint = endpoints[PipeIndex];
    PipeInformation->PipeType = (USBD_PIPE_TYPE) endpoint.type;
    PipeInformation->PipeId = endpoint.address;
    PipeInformation->MaximumPacketSize = endpoint.maxPacketSize;
    PipeInformation->Interval = 0;
    return TRUE;
}

BOOL WINAPI WinUsb_ReadPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                             PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    return pipeTransfer (InterfaceHandle, true, PipeID, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WINAPI WinUsb_WritePipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                              PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    return pipeTransfer (InterfaceHandle, false, PipeID, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WINAPI WinUsb_FlushPipe (WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID)
{
    const auto holder = holderOf (InterfaceHandle);
    if (holder == nullptr)
        return FALSE;
    // Flushing applies only to bulk IN pipes, the only pipes that hold received data.
    if (! isBulkPipe (*holder, PipeID, true))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    holder->target->device->flushIn (PipeID);
    return TRUE;
}

BOOL WINAPI WinUsb_GetOverlappedResult (WINUSB_INTERFACE_HANDLE InterfaceHandle, LPOVERLAPPED lpOverlapped,
                                        LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    const auto holder = holderOf (InterfaceHandle);
    if (holder == nullptr)
        return FALSE;
    // The system's GetOverlappedResult reads Internal and InternalHigh and waits on hEvent, which
    // complete fills in the kernel's order.
    return GetOverlappedResult (holder->file, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

// These entry points exist so that all 22 names resolve; each one fails with ERROR_NOT_SUPPORTED.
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

// Also exported only so the name resolves; it returns null with ERROR_NOT_SUPPORTED.
PUSB_INTERFACE_DESCRIPTOR WINAPI WinUsb_ParseConfigurationDescriptor (PUSB_CONFIGURATION_DESCRIPTOR, PVOID, LONG, LONG,
                                                                      LONG, LONG, LONG)
{
    SetLastError (ERROR_NOT_SUPPORTED);
    return nullptr;
}

// Exported only so the name resolves; it returns null with ERROR_NOT_SUPPORTED.
PUSB_COMMON_DESCRIPTOR WINAPI WinUsb_ParseDescriptors (PVOID, ULONG, PVOID, LONG)
{
    SetLastError (ERROR_NOT_SUPPORTED);
    return nullptr;
}

BOOL WINAPI UsbSim_InterfacePath (const GUID* interfaceClass, DWORD index, char* path, DWORD pathSize, BOOL* attached)
{
    DWORD listed = 0;
    for (const auto& entry : SimulatedBus::get().interfaces())
    {
        const auto& config = entry.device->config().interfaces[(size_t) entry.index];
        // The index counts only interfaces of the requested class. With classes A, B, A on the
        // bus, index 1 for class A is the third entry. A null class matches nothing.
        if (interfaceClass == nullptr || ! matchesClass (config.windowsClassGuid, *interfaceClass) || listed++ != index)
            continue;
        // The path must be shorter than pathSize, so that its terminator fits.
        if (entry.path.size() >= pathSize)
        {
            SetLastError (ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy (path, entry.path.c_str(), entry.path.size() + 1);
        *attached = entry.device->isAttached();
        return TRUE;
    }
    // Reached when the index is past the last matching interface.
    SetLastError (ERROR_NO_MORE_ITEMS);
    return FALSE;
}

} // extern "C"

// Checked here, where both sides meet: SETUPAPI.DLL calls it through this type.
static_assert (std::is_same_v<decltype (&UsbSim_InterfacePath), UsbSimInterfacePathFunction>);
