#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/usb_port.h"
#include "setup/option_table.h"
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
    // --device given again: these carts as well (none the same as another).
    std::vector<std::string> moreDevices;
};

// The shared options, declared once: both front ends parse them and show
// their help from this table.
std::span<const Option<PortOptions>> PortOptionTable();

// The shared option at args[i], applied to options: how many arguments it
// took (a value given apart counts), 0 for an argument that is none of them.
// Throws std::invalid_argument with a message for a bad or missing value, and,
// with given, for a second one of an option that may not repeat.
std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options,
                              OptionsGiven* given = nullptr);

// ParsePortOptionAt for one argument on its own ("--timeout=2", not "--timeout 2").
bool ParsePortOption(std::string_view arg, PortOptions& options);

// Help text lines for the shared options.
std::string PortOptionsHelp();

// Throws std::invalid_argument for options that do not go together, such as
// --trace without --simulate. The front ends call it once, as they read their
// command line; it makes and opens nothing.
void CheckPortOptions(const PortOptions& options);

}  // namespace zr
