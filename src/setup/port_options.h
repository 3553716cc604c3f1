#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/usb_port.h"
#include "sim/sim_options.h"

namespace zr {

// The options both front ends share: which port, how the simulated cart
// behaves, and the transfer time bound.
struct PortOptions {
    sim::SimArgs sim;  // --simulate and the simulated cart's own options
    std::chrono::milliseconds timeout = kDefaultTransferTimeout;
    // The cart's interface path, as "zrcart list" shows it: that cart and no
    // other, when several are attached.
    std::optional<std::string> device;
};

// Consumes one argument if it is a shared option: one of the simulated cart's
// (sim::ParseSimOption), "--timeout=SECONDS" (SECONDS may have a fraction) or
// "--device=PATH". Returns false for an argument that is not one of them;
// throws std::invalid_argument with a message for a bad value.
bool ParsePortOption(std::string_view arg, PortOptions& options);

// ParsePortOption at args[i], where "--device PATH" also takes the next
// argument. Returns how many arguments it took: 0 (not a shared option), 1 or 2.
std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options);

// Help text lines for the shared options.
std::string PortOptionsHelp();

// Throws std::invalid_argument for options that do not go together, such as
// --trace without --simulate. The front ends call it once, as they read their
// command line; it makes and opens nothing.
void CheckPortOptions(const PortOptions& options);

}  // namespace zr
