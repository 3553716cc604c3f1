#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr::test {

// A cart whose answers the test writes: it is listed under the cart's path,
// both pipes open, every write goes through whole, and each payload read is
// answered by onRead with the command byte that preceded it.
class ScriptedCartPort final : public UsbPort {
public:
    using ReadHandler = std::function<TransferResult(std::uint8_t command, std::uint8_t* dst, std::size_t n)>;

    static std::string InterfacePath();

    ReadHandler onRead;  // unset: n zero bytes
    bool present = true;

    std::vector<std::uint8_t> CommandsSeen() const { return commands_; }

    std::vector<std::string> ListInterfacePaths() override;
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override;
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override;
    void Close(PipeHandle) override {}
    PortError LastOpenError() const override { return present ? PortError::None : PortError::NotFound; }
    std::string LastErrorText() const override { return present ? "" : "no such device"; }
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    std::vector<std::uint8_t> commands_;
    std::uint8_t lastCommand_ = 0;
    bool expectPayload_ = false;
    int nextHandle_ = 1;
};

}  // namespace zr::test
