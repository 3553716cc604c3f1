#pragma once

#include <memory>
#include <string>

#include "link/usb_port.h"

namespace zr {

// One cart among several: lists the chosen interface path alone (when it is
// attached) and opens only the pipes below it. The link searches as always,
// so it can find no other cart, and its fallback path opens nothing: a path
// that is not attached is a cart not found.
class ChosenDevicePort final : public UsbPort {
public:
    ChosenDevicePort(std::unique_ptr<UsbPort> inner, std::string path);

    std::vector<std::string> ListInterfacePaths() override;
    std::vector<std::string> ListAttachedPaths() override { return inner_->ListAttachedPaths(); }
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        return inner_->Read(pipe, dst, n);
    }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        return inner_->Write(pipe, src, n);
    }
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override
    {
        return inner_->WriteThenWrite(pipe, first, firstSize, second, secondSize);
    }
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override
    {
        return inner_->WriteThenRead(out, first, firstSize, in, dst, size);
    }
    void Close(PipeHandle pipe) override { inner_->Close(pipe); }
    PortError LastOpenError() const override { return refused_ ? PortError::NotFound : inner_->LastOpenError(); }
    std::string LastErrorText() const override;
    void SetTimeout(std::chrono::milliseconds timeout) override { inner_->SetTimeout(timeout); }
    std::string AccessCure() const override { return inner_->AccessCure(); }
    std::string AccessCommands() const override { return inner_->AccessCommands(); }
    std::vector<DiagnosisLine> Diagnose(const std::string& cartPath) override { return inner_->Diagnose(cartPath); }

private:
    std::unique_ptr<UsbPort> inner_;
    std::string path_;
    bool refused_ = false;
};

}  // namespace zr
