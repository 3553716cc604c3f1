#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/usb_port.h"

namespace zr {

// Real carts through libusb-1.0. Interface paths are built in the Windows
// form from vendor, product and the bus-port chain (e.g. "1-2.3"); "\PIPE00"
// is the first endpoint of interface 0 (bulk IN), "\PIPE01" the second (bulk OUT).
// Each pipe has one libusb transfer (an OUT pipe two), made when it opens and
// used for every transfer on it through libusb's asynchronous calls, waited
// for at once; a queued pair is submitted back to back and waited for together.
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
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override;
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override;
    void Close(PipeHandle pipe) override;
    PortError LastOpenError() const override;
    std::string LastErrorText() const override;
    void SetTimeout(std::chrono::milliseconds timeout) override;
    // The device node's permissions, the udev rule and the login at the seat
    // when this user may not open it, and a kernel driver or program that holds interface 0.
    std::vector<DiagnosisLine> Diagnose(const std::string& cartPath) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr
