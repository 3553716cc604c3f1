#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link/interface_path.h"
#include "link/usb_port.h"

namespace zr::test {

// A cart that is listed but whose pipes refuse to open, for a given reason
// (and, where the port would know one, why a listed cart has no pipes).
class RefusingPort final : public UsbPort {
public:
    explicit RefusingPort(PortError why, std::string listedCause = {}) : why_(why), listedCause_(std::move(listedCause)) {}
    std::vector<std::string> ListInterfacePaths() override
    {
        return {CartInterfacePath("5&1&2")};
    }
    PipeHandle Open(const std::string&) override { return kInvalidPipe; }
    TransferResult Read(PipeHandle, std::uint8_t*, std::size_t) override { return {}; }
    TransferResult Write(PipeHandle, const std::uint8_t*, std::size_t) override { return {}; }
    void Close(PipeHandle) override {}
    PortError LastOpenError() const override { return why_; }
    std::string LastErrorText() const override { return PortErrorText(why_); }
    void SetTimeout(std::chrono::milliseconds) override {}
    std::string ListedWithoutPipesCause() const override { return listedCause_; }

private:
    PortError why_;
    std::string listedCause_;
};

}  // namespace zr::test
