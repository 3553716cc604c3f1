#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
};

// Consumes one argument if it is a shared option ("--simulate", "--simulate=DIR",
// "--sim-timing=none|fullspeed", "--sim-fault=KIND[@N]" (repeatable), "--trace=FILE",
// "--sim-erase-time=SECONDS", "--timeout=SECONDS" (SECONDS may have a fraction)). Returns false for an argument that is not one of them;
// throws std::invalid_argument with a message for a bad value.
bool ParsePortOption(std::string_view arg, PortOptions& options);

// Help text lines for the shared options.
std::string_view PortOptionsHelp();

struct PortBundle {
    std::unique_ptr<sim::SimCart> cart;  // null on a real port
    std::unique_ptr<UsbPort> port;
};

// Throws std::invalid_argument for options that do not go together, such as
// --trace without --simulate. Makes and opens nothing.
void CheckPortOptions(const PortOptions& options);

// The simulated cart (with its port) or the libusb port, with the time bound set.
// Throws as CheckPortOptions does, before anything is made.
PortBundle MakePort(const PortOptions& options, Clock& clock);

}  // namespace zr
