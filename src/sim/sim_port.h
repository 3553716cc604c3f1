#pragma once

#include <string>

#include "link/usb_port.h"
#include "sim/sim_cart.h"

namespace zr {

// The simulated cart behind the UsbPort seam, in process.
class SimPort final : public UsbPort {
public:
    // number: which simulated cart of the run it is (sim-1, sim-2 ... in its path).
    explicit SimPort(sim::SimCart& cart, std::size_t number = 1);
    ~SimPort() override;

    // The interface path the simulated cart number is listed under.
    static std::string InterfacePath(std::size_t number = 1);

    std::vector<std::string> ListInterfacePaths() override;
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override;
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override;
    // Queued in the simulated cart's bus: the second transfer shares the first one's last frame.
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override;
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override;
    void Close(PipeHandle pipe) override;
    PortError LastOpenError() const override { return lastOpenError_; }
    std::string LastErrorText() const override { return lastErrorText_; }
    void SetTimeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }
    std::vector<DiagnosisLine> Diagnose(const std::string& cartPath) override;

private:
    sim::SimCart& cart_;
    std::string path_;
    std::chrono::milliseconds timeout_ = kDefaultTransferTimeout;
    PortError lastOpenError_ = PortError::None;
    std::string lastErrorText_;
    int nextHandle_ = 1;
    struct OpenPipe {
        PipeHandle handle;
        bool in;
        std::uint64_t attachment;  // the cart's plugging-in it was opened in
    };
    std::vector<OpenPipe> open_;

    std::vector<OpenPipe>::iterator Find(PipeHandle pipe);
    TransferResult In(PipeHandle pipe, std::uint8_t* dst, std::size_t n, sim::Submit submit);
    TransferResult Out(PipeHandle pipe, const std::uint8_t* src, std::size_t n, sim::Submit submit);
    TransferResult Gone();
};

}  // namespace zr
