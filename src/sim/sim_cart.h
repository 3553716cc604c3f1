#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "link/usb_port.h"
#include "sim/sim_bus.h"
#include "sim/sim_faults.h"
#include "sim/sim_memories.h"

namespace zr::sim {

struct SimOptions {
    std::optional<std::filesystem::path> folder;  // rom.bin and sram.bin live there; else in memory
    Timing timing = Timing::None;
    std::vector<Fault> faults;
    std::optional<std::filesystem::path> traceFile;
    Clock::Duration eraseTime = std::chrono::seconds(30);
    Clock* clock = nullptr;  // SystemClock() when null
    // Smaller memories (in memory only) keep a fuzzer's every run cheap; a
    // real cart has these sizes.
    std::size_t romSize = kRomSize;
    std::size_t sramSize = kSramSize;
};

// A stand-in for the cart's firmware and its USB side. Not thread-safe: a
// caller on another thread (the umockdev ioctl handler) must serialise calls.
// Its parts: the memories, the firmware over them, the bus's pace, the faults
// and the trace; this is what the ports and the tests see of them.
class SimCart {
public:
    explicit SimCart(SimOptions options);
    ~SimCart();
    SimCart(const SimCart&) = delete;
    SimCart& operator=(const SimCart&) = delete;

    // --- the USB side, used by the ports ---
    // Whether the device is present at all (not "absent", not unplugged by
    // a fault or by the folder's unplugged file).
    bool Present() const;
    // Which plugging-in this is, from 1: a pipe opened before an unplug stays dead after the replug.
    std::uint64_t Attachment() const;
    // Whether another process uses the cart's folder: the cart is listed, but no pipe opens.
    bool Busy() const;
    // A pipe open by suffix ("\PIPE00", "\PIPE01"); traces "open <suffix> ok|fail".
    bool OpenPipe(std::string_view suffix);
    void ClosePipe(std::string_view suffix);  // traces "close <suffix>"
    // One platform transfer call each, counted from 1 for the fault triggers.
    // timeout is the port's time bound, which a stalled transfer waits out on the clock.
    // A transfer submitted together with the one before it (Submit::Queued)
    // shares that one's last frame on the bus; the cart sees the same bytes.
    TransferResult Out(const std::uint8_t* src, std::size_t n, Clock::Duration timeout,
                       Submit submit = Submit::AfterReturn);
    TransferResult In(std::uint8_t* dst, std::size_t n, Clock::Duration timeout, Submit submit = Submit::AfterReturn);

    // --- for tests, benchmarks and the demo ---
    std::span<std::uint8_t> Rom();
    std::span<std::uint8_t> Sram();
    bool EraseInProgress() const;
    // How many opens of this pipe are not yet closed (a host should hold at most one).
    int OpenPipeCount(std::string_view suffix) const;
    std::uint64_t TransferCount() const;
    // Modelled full-speed link time of all traffic served so far, whatever the timing model.
    Clock::Duration ModelledLinkTime() const;
    const std::vector<std::string>& ProtocolErrors() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr::sim
