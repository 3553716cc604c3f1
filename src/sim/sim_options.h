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

// The simulated cart's options, each from its value; std::invalid_argument
// with a message that names the option for a bad one. The options themselves
// (their names, help and syntax) are declared with the other port options.
void SetSimFolder(std::string_view dir, SimArgs& args);        // --simulate=DIR
void SetSimTiming(std::string_view model, SimArgs& args);      // --sim-timing none|fullspeed
void AddSimFault(std::string_view fault, SimArgs& args);       // --sim-fault KIND[@N], repeatable
void SetSimEraseTime(std::string_view seconds, SimArgs& args); // --sim-erase-time SECONDS (with a fraction)
void SetSimTrace(std::string_view file, SimArgs& args);        // --trace FILE

// Throws std::invalid_argument for the simulated cart's options without --simulate.
void CheckSimArgs(const SimArgs& args);

// What the cart is made with, on clock.
SimOptions CartOptions(const SimArgs& args, Clock& clock);

}  // namespace zr::sim
