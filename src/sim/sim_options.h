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

// A fault for one cart of several: --sim-fault=C:KIND[@N].
struct CartFault {
    std::size_t cart = 1;  // 1: the first --simulate
    Fault fault;
};

// The simulated cart as the command line asks for it. Its options are kept
// even without --simulate, so that CheckSimArgs can refuse them.
struct SimArgs {
    bool simulate = false;                        // --simulate or --simulate=DIR
    std::optional<std::filesystem::path> folder;  // --simulate=DIR (the first one)
    // Each --simulate after the first: a cart of its own, in its folder or in memory.
    std::vector<std::optional<std::filesystem::path>> moreCarts;
    // Which --simulate this cart is: its interface path's instance is sim-N.
    std::size_t number = 1;
    Timing timing = Timing::None;
    std::vector<Fault> faults;          // for every cart
    std::vector<CartFault> cartFaults;  // for one cart only
    std::optional<std::filesystem::path> traceFile;
    std::optional<std::chrono::milliseconds> eraseTime;  // the simulated ROM erase's length
};

// The simulated cart's options, each from its value; std::invalid_argument
// with a message that names the option for a bad one. The options themselves
// (their names, help and syntax) are declared with the other port options.
void SetSimFolder(std::string_view dir, SimArgs& args);        // --simulate=DIR
// --simulate[=DIR] given again: one more cart (the first one given is the first cart).
void AddSimCart(std::optional<std::string_view> dir, SimArgs& args);
void SetSimTiming(std::string_view model, SimArgs& args);      // --sim-timing none|fullspeed
void AddSimFault(std::string_view fault, SimArgs& args);       // --sim-fault [C:]KIND[@N], repeatable
void SetSimEraseTime(std::string_view seconds, SimArgs& args); // --sim-erase-time SECONDS (with a fraction)
void SetSimTrace(std::string_view file, SimArgs& args);        // --trace FILE

// Throws std::invalid_argument for the simulated cart's options without
// --simulate, a fault for a cart not given, a folder given twice, or a trace
// of several carts.
void CheckSimArgs(const SimArgs& args);

// How many simulated carts: 0 without --simulate.
std::size_t SimCartCount(const SimArgs& args);

// Cart number (from 1) alone: its folder, its faults and the shared options.
SimArgs OneSimCart(const SimArgs& args, std::size_t number);

// What the first cart (the one args names alone) is made with, on clock.
SimOptions CartOptions(const SimArgs& args, Clock& clock);

}  // namespace zr::sim
