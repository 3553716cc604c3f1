#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr {

// Real carts on Windows, through the cart's own kernel driver: SetupAPI lists
// the USB device interface paths, and the driver serves the two pipes as files
// below them ("\PIPE00" cart to host, "\PIPE01" host to cart). Transfers are
// overlapped, so that each one ends at the time bound.
class Win32Port final : public UsbPort {
public:
    Win32Port();
    ~Win32Port() override;
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    std::vector<std::string> ListInterfacePaths() override;
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override;
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override;
    // Both transfers overlapped and in flight together.
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override;
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override;
    void Close(PipeHandle pipe) override;
    PortError LastOpenError() const override;
    std::string LastErrorText() const override;
    void SetTimeout(std::chrono::milliseconds timeout) override;
    std::string AccessCure() const override;
    std::string AccessCommands() const override { return {}; }
    // The driver Windows binds to the cart (a cart without the cart's own
    // driver is listed by the USB hub, but its pipes do not open).
    std::vector<DiagnosisLine> Diagnose(const std::string& cartPath) override;
    std::string ListedWithoutPipesCause() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The interface paths SetupAPI lists for the present USB devices, in its order.
std::vector<std::string> ListUsbDeviceInterfaces();

// The port's reason for a Win32 error code.
PortError Win32ErrorReason(unsigned long code);

}  // namespace zr
