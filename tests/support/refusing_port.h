#pragma once

#include <string>
#include <vector>

#include "link/protocol.h"
#include "link/usb_port.h"

namespace zr::test {

// A cart that is listed but whose pipes refuse to open, for a given reason.
class RefusingPort final : public UsbPort {
public:
    explicit RefusingPort(PortError why) : why_(why) {}
    std::vector<std::string> ListInterfacePaths() override
    {
        return {"\\\\?\\usb#vid_03eb&pid_0004#5&1&2#" + std::string(kUsbDeviceInterfaceClass)};
    }
    PipeHandle Open(const std::string&) override { return kInvalidPipe; }
    TransferResult Read(PipeHandle, std::uint8_t*, std::size_t) override { return {}; }
    TransferResult Write(PipeHandle, const std::uint8_t*, std::size_t) override { return {}; }
    void Close(PipeHandle) override {}
    PortError LastOpenError() const override { return why_; }
    std::string LastErrorText() const override { return PortErrorText(why_); }
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    PortError why_;
};

}  // namespace zr::test
