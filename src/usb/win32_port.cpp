#include "usb/win32_port.h"

#include <windows.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbiodef.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/text.h"
#include "usb/system_port.h"

namespace zr {

namespace {

// One transfer's overlapped record and its event, made once per pipe.
struct Slot {
    HANDLE done = nullptr;
    OVERLAPPED record{};
};

// An open pipe: a transfer of its own in the first slot; a queued pair takes
// the first slot of the first transfer's pipe and the second slot of the
// second's (the same pipe for two writes), so that neither waits for a record.
struct Pipe {
    HANDLE file = INVALID_HANDLE_VALUE;
    Slot slots[2];

    ~Pipe()
    {
        for (Slot& slot : slots)
            if (slot.done)
                CloseHandle(slot.done);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

// A transfer that has been given to the driver, or could not be.
struct Started {
    Pipe* pipe = nullptr;
    Slot* slot = nullptr;
    DWORD failure = ERROR_SUCCESS;  // why it did not start

    bool Running() const { return failure == ERROR_SUCCESS; }
};

// The interface's path, as SetupAPI details it, and its device record into
// *device when one is given; nullopt when the detail does not read.
std::optional<std::string> InterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& record, SP_DEVINFO_DATA* device)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &record, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return std::nullopt;  // no usable size
    // DWORD storage keeps the record's size field aligned.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof *detail;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &record, detail, required, nullptr, device))
        return std::nullopt;
    const std::size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    return std::string(detail->DevicePath, strnlen(detail->DevicePath, room));
}

}  // namespace

std::unique_ptr<UsbPort> MakeSystemPort()
{
    return std::make_unique<Win32Port>();
}

PortError Win32ErrorReason(unsigned long code)
{
    switch (code) {
    case ERROR_SUCCESS: return PortError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH: return PortError::NotFound;
    case ERROR_ACCESS_DENIED: return PortError::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_PIPE_BUSY:
    case ERROR_BUSY: return PortError::Busy;
    case WAIT_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_OPERATION_ABORTED: return PortError::Timeout;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case 433:  // ERROR_NO_SUCH_DEVICE, not in every SDK's headers
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA: return PortError::Disconnected;
    case ERROR_FILENAME_EXCED_RANGE: return PortError::PathTooLong;
    // What USB drivers (WinUSB, the kernel's USB stack) give for a transfer:
    // a stalled endpoint comes back as a general failure.
    case ERROR_GEN_FAILURE: return PortError::Stall;
    case ERROR_NOT_FOUND: return PortError::NotFound;
    case ERROR_INVALID_HANDLE:  // the handle of a device that went away
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_AVAILABLE: return PortError::Disconnected;
    default: return PortError::Other;
    }
}

std::vector<std::string> ListUsbDeviceInterfaces()
{
    std::vector<std::string> paths;
    const HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA record{};
    record.cbSize = sizeof record;
    // The enumeration fails once the index passes the last interface.
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, index, &record);
         ++index) {
        // One whose detail does not read is passed over.
        if (std::optional<std::string> path = InterfaceDetail(set, record, nullptr))
            paths.push_back(std::move(*path));
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

struct Win32Port::Impl {
    DWORD timeoutMs = static_cast<DWORD>(kDefaultTransferTimeout.count());
    std::vector<std::unique_ptr<Pipe>> pipes;  // handle n is pipes[n - 1]; null once closed
    PortError lastOpenError = PortError::None;
    std::string lastErrorText;

    Pipe* Find(PipeHandle handle)
    {
        if (handle < 1 || static_cast<std::size_t>(handle) > pipes.size())
            return nullptr;
        return pipes[static_cast<std::size_t>(handle) - 1].get();
    }

    TransferResult Fail(DWORD code)
    {
        const PortError reason = Win32ErrorReason(code);
        lastErrorText = std::string(PortErrorText(reason)) + " (" + platform::win32::ErrorText(code) + ")";
        return {false, 0, reason};
    }

    // Gives one transfer to the driver, in the pipe's slot `which`.
    Started Start(PipeHandle handle, int which, void* buffer, std::size_t n, bool write)
    {
        Pipe* pipe = Find(handle);
        if (!pipe)
            return {nullptr, nullptr, ERROR_INVALID_HANDLE};
        Slot& slot = pipe->slots[which];
        slot.record = OVERLAPPED{};
        slot.record.hEvent = slot.done;
        ResetEvent(slot.done);
        const auto count = static_cast<DWORD>(n);
        const BOOL started = write ? WriteFile(pipe->file, buffer, count, nullptr, &slot.record)
                                   : ReadFile(pipe->file, buffer, count, nullptr, &slot.record);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return {pipe, &slot, GetLastError()};
        return {pipe, &slot, ERROR_SUCCESS};
    }

    TransferResult NotStarted(const Started& t)
    {
        if (!t.pipe) {
            lastErrorText = "transfer on a pipe that is not open";
            return {false, 0, PortError::Other};
        }
        return Fail(t.failure);
    }

    // Whether a running transfer completed within the time bound.
    bool Completes(const Started& t) { return WaitForSingleObject(t.slot->done, timeoutMs) != WAIT_TIMEOUT; }

    // Asks the driver to take a running transfer back.
    static void Cancel(const Started& t) { CancelIoEx(t.pipe->file, &t.slot->record); }

    // The result of a transfer that has completed, or of one that was taken
    // back: this waits until the driver has let go of the buffer and the
    // record, so that the caller may use both again. One that completed while
    // it was being taken back counts as done; one taken back as timed out.
    TransferResult Finish(const Started& t)
    {
        DWORD moved = 0;
        if (!GetOverlappedResult(t.pipe->file, &t.slot->record, &moved, TRUE)) {
            const DWORD code = GetLastError();
            if (code != ERROR_MORE_DATA)
                return Fail(code == ERROR_OPERATION_ABORTED ? ERROR_SEM_TIMEOUT : code);
        }
        return Done(moved);
    }

    TransferResult Transfer(PipeHandle handle, void* buffer, std::size_t n, bool write)
    {
        const Started t = Start(handle, 0, buffer, n, write);
        if (!t.Running())
            return NotStarted(t);
        if (!Completes(t))
            Cancel(t);
        return Finish(t);
    }

    // Two transfers given to the driver back to back, the second before the
    // first completes. Each has the time bound from when it may start to move
    // (the second's from the first's end). When the first fails or times out,
    // the second is not given or is taken back before it moves (the driver may
    // already have completed it) and waited for; it then fails for the first's
    // reason, so that a block does not go out or come in without its command.
    QueuedResults Queue(PipeHandle firstPipe, void* first, std::size_t firstSize, bool firstWrite,
                        PipeHandle secondPipe, void* second, std::size_t secondSize, bool secondWrite)
    {
        const Started a = Start(firstPipe, 0, first, firstSize, firstWrite);
        if (!a.Running()) {
            const TransferResult failed = NotStarted(a);
            return {failed, {false, 0, failed.error}};
        }
        const Started b = Start(secondPipe, 1, second, secondSize, secondWrite);
        if (!Completes(a)) {
            // Later ones first, so that the second does not move into the gap the first leaves.
            if (b.Running())
                Cancel(b);
            Cancel(a);
        }
        QueuedResults results;
        results.first = Finish(a);
        if (!b.Running()) {
            results.second = NotStarted(b);
            return results;
        }
        if (results.first.ok) {
            if (!Completes(b))
                Cancel(b);
            results.second = Finish(b);
            return results;
        }
        // The first failed: the second must not move without it.
        const std::string firstError = lastErrorText;
        Cancel(b);
        results.second = Finish(b);
        if (!results.second.ok)
            results.second.error = results.first.error;
        lastErrorText = firstError;
        return results;
    }

    TransferResult Done(DWORD moved)
    {
        lastErrorText.clear();
        return {true, moved, PortError::None};
    }
};

Win32Port::Win32Port() : impl_(std::make_unique<Impl>()) {}

Win32Port::~Win32Port()
{
    for (std::size_t i = 0; i < impl_->pipes.size(); ++i)
        Close(static_cast<PipeHandle>(i + 1));
}

std::vector<std::string> Win32Port::ListInterfacePaths()
{
    return ListUsbDeviceInterfaces();
}

PipeHandle Win32Port::Open(const std::string& path)
{
    // Overlapped, so that a transfer can be given up at the time bound.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        impl_->lastOpenError = Win32ErrorReason(code);
        impl_->lastErrorText = path + ": " + platform::win32::ErrorText(code);
        return kInvalidPipe;
    }
    auto pipe = std::make_unique<Pipe>();
    pipe->file = file;
    for (Slot& slot : pipe->slots) {
        slot.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!slot.done) {
            const DWORD code = GetLastError();
            impl_->lastOpenError = PortError::Other;
            impl_->lastErrorText = platform::win32::ErrorText(code);
            return kInvalidPipe;  // the pipe's destructor closes what was made
        }
    }
    impl_->pipes.push_back(std::move(pipe));
    impl_->lastOpenError = PortError::None;
    impl_->lastErrorText.clear();
    return static_cast<PipeHandle>(impl_->pipes.size());
}

TransferResult Win32Port::Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n)
{
    return impl_->Transfer(pipe, dst, n, false);
}

TransferResult Win32Port::Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n)
{
    return impl_->Transfer(pipe, const_cast<std::uint8_t*>(src), n, true);
}

QueuedResults Win32Port::WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                        const std::uint8_t* second, std::size_t secondSize)
{
    return impl_->Queue(pipe, const_cast<std::uint8_t*>(first), firstSize, true, pipe,
                        const_cast<std::uint8_t*>(second), secondSize, true);
}

QueuedResults Win32Port::WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize,
                                       PipeHandle in, std::uint8_t* dst, std::size_t size)
{
    return impl_->Queue(out, const_cast<std::uint8_t*>(first), firstSize, true, in, dst, size, false);
}

void Win32Port::Close(PipeHandle handle)
{
    Pipe* pipe = impl_->Find(handle);
    if (!pipe)
        return;
    impl_->pipes[static_cast<std::size_t>(handle) - 1].reset();
}

PortError Win32Port::LastOpenError() const
{
    return impl_->lastOpenError;
}

std::string Win32Port::LastErrorText() const
{
    return impl_->lastErrorText;
}

void Win32Port::SetTimeout(std::chrono::milliseconds timeout)
{
    impl_->timeoutMs = static_cast<DWORD>(timeout.count());
}

// SetupAPI lists the cart whatever driver Windows bound to it; its pipes are
// there only when the cart's own driver serves it.
std::string Win32Port::ListedWithoutPipesCause() const
{
    return "the cart's driver is missing, or another driver holds the cart";
}

std::string Win32Port::AccessCure() const
{
    // The cart's driver decides who may open its pipes; nothing here can change that.
    return "its driver refused this user; run zrcart as a user the driver lets in (an administrator), "
           "or reinstall the cart's driver.";
}

namespace {

// The service (driver) name Windows has bound to the device behind an
// interface path; "" when it has none or the path is not present.
std::string BoundDriver(const std::string& interfacePath)
{
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    std::string driver;
    SP_DEVICE_INTERFACE_DATA record{};
    record.cbSize = sizeof record;
    if (SetupDiOpenDeviceInterfaceA(set, interfacePath.c_str(), 0, &record)) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        char service[256] = {};
        if (InterfaceDetail(set, record, &device) &&
            SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE, nullptr,
                                              reinterpret_cast<BYTE*>(service), sizeof service - 1, nullptr))
            driver = service;
    }
    SetupDiDestroyDeviceInfoList(set);
    return driver;
}

}  // namespace

std::vector<DiagnosisLine> Win32Port::Diagnose(const std::string& cartPath)
{
    if (cartPath.empty())
        return {{false, "Windows lists no USB device 03eb:0004",
                 "plug the cart in (another cable, another port); Device Manager shows what Windows sees"}};
    const std::string driver = BoundDriver(cartPath);
    if (driver.empty())
        return {{false, "Windows has bound no driver to the cart",
                 "install the cart's own USB driver for it (Device Manager: the device USB\\VID_03EB&PID_0004, "
                 "Update driver)"}};
    // Which driver it is shows when the pipes open, or not: a general one (WinUSB, say) serves no pipe files.
    return {{true, "Windows has bound the driver " + driver + " to the cart", ""}};
}

}  // namespace zr
