#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr::test {

// Passes every call to another port, owned or borrowed, so that a test's port
// overrides only the calls it watches or changes. The queued pairs are left
// to UsbPort's own (the two calls in turn, through those overrides) unless a
// port passes them on itself.
class ForwardingPort : public UsbPort {
public:
    explicit ForwardingPort(std::unique_ptr<UsbPort> inner) : owned_(std::move(inner)), inner_(*owned_) {}
    explicit ForwardingPort(UsbPort& inner) : inner_(inner) {}

    std::vector<std::string> ListInterfacePaths() override { return inner_.ListInterfacePaths(); }
    PipeHandle Open(const std::string& path) override { return inner_.Open(path); }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override { return inner_.Read(pipe, dst, n); }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        return inner_.Write(pipe, src, n);
    }
    void Close(PipeHandle pipe) override { inner_.Close(pipe); }
    PortError LastOpenError() const override { return inner_.LastOpenError(); }
    std::string LastErrorText() const override { return inner_.LastErrorText(); }
    void SetTimeout(std::chrono::milliseconds timeout) override { inner_.SetTimeout(timeout); }

protected:
    UsbPort& Inner() { return inner_; }

private:
    std::unique_ptr<UsbPort> owned_;
    UsbPort& inner_;
};

}  // namespace zr::test
