#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/usb_port.h"

namespace zr::sim {

class Trace;

enum class FaultKind { Absent, PipeInOnly, EchoCorrupt, Unplug, Short, Stall, EraseNever };

struct Fault {
    FaultKind kind;
    std::uint64_t at = 0;  // Unplug, Short, Stall: the N-th platform transfer call, from 1
};

// "absent", "pipe-in-only", "echo-corrupt", "erase-never", "unplug@N", "short@N", "stall@N".
std::optional<Fault> ParseFault(std::string_view text);
std::string FaultName(FaultKind kind);

// The faults a simulated cart was started with, and when each fires. It counts
// the platform transfer calls the counted faults are due at, and traces
// "fault <name>" each time one takes effect.
class Faults {
public:
    Faults(std::vector<Fault> faults, Trace& trace);

    // Whether the device is there at all (not absent, not yet unplugged).
    bool Present() const;
    // Whether a fault keeps this pipe (the IN or the OUT one) from opening.
    bool RefusesOpen(std::string_view suffix);

    // Counts one platform transfer call. The error of the fault that takes
    // it: Disconnected once unplugged, Timeout when it stalls; None when it goes on.
    PortError TakeCall();
    std::uint64_t Calls() const { return calls_; }
    // How many of the n bytes of the current call move: a short one stops at 100.
    std::size_t Limit(std::size_t n);

    // The firmware's own faults, checked where they would show.
    bool CorruptsEcho();
    bool ErasesNever();

private:
    bool Has(FaultKind kind) const;
    bool DueNow(FaultKind kind) const;
    bool Unplugged() const;
    void Fired(FaultKind kind);

    std::vector<Fault> faults_;
    Trace& trace_;
    std::uint64_t calls_ = 0;
};

}  // namespace zr::sim
