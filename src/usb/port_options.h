#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "link/usb_port.h"
#include "sim/sim_cart.h"

namespace zr {

// The options both front ends share: which port, how the simulated cart
// behaves, and the transfer time bound.
struct PortOptions {
    bool simulate = false;
    std::optional<std::filesystem::path> simFolder;
    sim::Timing simTiming = sim::Timing::None;
    std::vector<sim::Fault> simFaults;
    std::optional<std::filesystem::path> traceFile;
    std::optional<std::chrono::milliseconds> simEraseTime;  // the simulated ROM erase's length
    std::chrono::milliseconds timeout = kDefaultTransferTimeout;
    // The cart's interface path, as "zrcart list" shows it: that cart and no
    // other, when several are attached.
    std::optional<std::string> device;
};

// Consumes one argument if it is a shared option ("--simulate", "--simulate=DIR",
// "--sim-timing=none|fullspeed", "--sim-fault=KIND[@N]" (repeatable), "--trace=FILE",
// "--sim-erase-time=SECONDS", "--timeout=SECONDS" (SECONDS may have a fraction)). Returns false for an argument that is not one of them;
// throws std::invalid_argument with a message for a bad value.
bool ParsePortOption(std::string_view arg, PortOptions& options);

// ParsePortOption at args[i], where "--device PATH" also takes the next
// argument ("--device=PATH" works too). Returns how many arguments it took:
// 0 (not a shared option), 1 or 2.
std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options);

// Help text lines for the shared options.
std::string_view PortOptionsHelp();

// Whether a and b name one file: for files that exist, the same device and
// inode; for files not made yet, the same place once the folders on the way
// are resolved. Either way never by the text of the names alone.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What the program would overwrite by writing output (a dump, a trace) with
// these options: "the simulated cart's ROM file", "... SRAM file" or "the
// trace file" (this last only with withTrace); nullopt when output is free.
// Writing over a mapped memory file would end the program by SIGBUS.
std::optional<std::string> OutputClash(const PortOptions& options, const std::filesystem::path& output,
                                       bool withTrace = true);

// The refusal of a trace file that is one of the simulated cart's files, as a sentence.
std::optional<std::string> TraceClash(const PortOptions& options);

struct PortBundle {
    std::unique_ptr<sim::SimCart> cart;  // null on a real port
    std::unique_ptr<UsbPort> port;
};

// Throws std::invalid_argument for options that do not go together, such as
// --trace without --simulate. Makes and opens nothing.
void CheckPortOptions(const PortOptions& options);

// The simulated cart (with its port) or the libusb port, with the time bound
// set; with a device chosen, a port that shows and opens only that one.
// Throws as CheckPortOptions does, and for a trace on one of the simulated
// cart's files (TraceClash), before anything is made.
PortBundle MakePort(const PortOptions& options, Clock& clock);

}  // namespace zr
