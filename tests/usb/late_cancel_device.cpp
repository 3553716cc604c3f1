/*
 * Installs a driver file as a demand-start kernel service, starts it, and removes it when the
 * object goes. The constructor finds the file beside the program, opens the service manager,
 * creates the service and starts it, in that order. A step that fails leaves its reason in error_
 * and ends the constructor without throwing, so the destructor still runs and releases whatever
 * handles were stored by then.
 */
#include "usb/late_cancel_device.h"

#include <windows.h>

#include <vector>

namespace zr::pipebed {

namespace {

// The driver's file, beside the running program.
std::wstring DriverFile()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is
        // whole; otherwise the buffer doubles, 260 to 520 and on.
        if (n < path.size()) {
            std::wstring file(path.data(), n);
            return file.substr(0, file.find_last_of(L"\\/") + 1) + L"late_cancel_driver.sys";
        }
        path.resize(path.size() * 2);
    }
}

// Reads the calling thread's last error, so call it before any other Windows call can replace
// that.
std::string Why(const char* step)
{
    return std::string(step) + " failed with error " + std::to_string(GetLastError());
}

}  // namespace

LateCancelDevice::LateCancelDevice()
{
    const std::wstring file = DriverFile();
    if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        error_ = "the driver late_cancel_driver.sys is not beside the test program";
        return;
    }
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        error_ = Why("OpenSCManager");
        return;
    }
    manager_ = manager;
    // The process id keeps test programs running side by side from claiming the same service name.
    const std::wstring name = L"zrcart-late-cancel-" + std::to_wstring(GetCurrentProcessId());
    const SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) {
        error_ = Why("CreateService");
        return;
    }
    service_ = service;
    // Another program may hold the service database a while (an installer
    // under test), and a wine prefix just booted may still be starting its
    // own drivers, when the driver's process does not answer in time: again.
    const ULONGLONG until = GetTickCount64() + 90'000;
    for (;;) {
        if (StartServiceW(service, 0, nullptr))
            return;
        const DWORD code = GetLastError();
        const bool again = (code == ERROR_SERVICE_DATABASE_LOCKED || code == ERROR_SERVICE_REQUEST_TIMEOUT) &&
                           GetTickCount64() < until;
        if (!again) {
            // Puts back the code of the failed start, which Why reads.
            SetLastError(code);
            error_ = Why("StartService");
            return;
        }
        Sleep(100);
    }
}

LateCancelDevice::~LateCancelDevice()
{
    if (service_) {
        SERVICE_STATUS status{};
        // Stop comes before delete: a service marked for deletion goes only once it has stopped
        // and its handles are closed.
        ControlService(static_cast<SC_HANDLE>(service_), SERVICE_CONTROL_STOP, &status);
        DeleteService(static_cast<SC_HANDLE>(service_));
        CloseServiceHandle(static_cast<SC_HANDLE>(service_));
    }
    if (manager_)
        CloseServiceHandle(static_cast<SC_HANDLE>(manager_));
}

}  // namespace zr::pipebed
