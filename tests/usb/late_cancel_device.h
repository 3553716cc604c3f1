#pragma once

#include <string>

namespace zr::pipebed {

// The driver of late_cancel_driver.c (built beside the test program), loaded
// as a kernel service of the system the test runs on for as long as this
// object lives: a device whose reads wait until they are cancelled, and whose
// cancel completes only later, with a whole answer. Wine loads such a driver;
// real Windows only one that is signed, or in test mode.
class LateCancelDevice {
public:
    LateCancelDevice();
    ~LateCancelDevice();
    LateCancelDevice(const LateCancelDevice&) = delete;
    LateCancelDevice& operator=(const LateCancelDevice&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    // The device's path, for CreateFile.
    static std::string Path() { return "\\\\.\\ZrLateCancel"; }
    // How long after its cancel a read completes.
    static constexpr int kLateMs = 300;

private:
    std::string error_;
    void* manager_ = nullptr;
    void* service_ = nullptr;
};

}  // namespace zr::pipebed
