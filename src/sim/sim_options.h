#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "sim/sim_bus.h"
#include "sim/sim_faults.h"

namespace zr::sim {

struct SimOptions;  // sim/sim_cart.h

// The simulated cart as the command line asks for it. Its options are kept
// even without --simulate, so that CheckSimArgs can refuse them.
struct SimArgs {
    bool simulate = false;                        // --simulate or --simulate=DIR
    std::optional<std::filesystem::path> folder;  // --simulate=DIR
    Timing timing = Timing::None;
    std::vector<Fault> faults;
    std::optional<std::filesystem::path> traceFile;
    std::optional<std::chrono::milliseconds> eraseTime;  // the simulated ROM erase's length
};

// Consumes one argument if it is one of the simulated cart's options
// ("--simulate", "--simulate=DIR", "--sim-timing=none|fullspeed",
// "--sim-fault=KIND[@N]" (repeatable), "--sim-erase-time=SECONDS" (SECONDS may
// have a fraction), "--trace=FILE"). Returns false for an argument that is not
// one of them; throws std::invalid_argument with a message for a bad value.
bool ParseSimOption(std::string_view arg, SimArgs& args);

// Help text lines for these options.
std::string_view SimOptionsHelp();

// Throws std::invalid_argument for the simulated cart's options without --simulate.
void CheckSimArgs(const SimArgs& args);

// What the cart is made with, on clock.
SimOptions CartOptions(const SimArgs& args, Clock& clock);

}  // namespace zr::sim
