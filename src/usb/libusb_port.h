#pragma once

#include <memory>

#include "link/usb_port.h"

namespace zr {

// Real carts through libusb-1.0. Interface paths are built in the Windows
// form from vendor, product and the bus-port chain (e.g. "1-2.3"); "\PIPE00"
// is the first endpoint of interface 0 (bulk IN), "\PIPE01" the second (bulk OUT).
class LibusbPort final : public UsbPort {
public:
    LibusbPort();
    ~LibusbPort() override;
    LibusbPort(const LibusbPort&) = delete;
    LibusbPort& operator=(const LibusbPort&) = delete;

    std::vector<std::string> ListInterfacePaths() override;
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override;
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override;
    void Close(PipeHandle pipe) override;
    PortError LastOpenError() const override;
    std::string LastErrorText() const override;
    void SetTimeout(std::chrono::milliseconds timeout) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr
