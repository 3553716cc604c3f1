/*
 * Builds the simulated cart and the chain of ports over it, all on one manual clock, and checks
 * the cart's protocol errors when the rig is destroyed.
 */
#include "support/sim_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zr::test {

namespace {

sim::SimOptions MakeOptions(const SimRigOptions& rig, ManualClock& clock)
{
    sim::SimOptions options;
    options.folder = rig.folder;
    options.timing = sim::Timing::None;
    options.faults = rig.faults;
    // An unset option leaves the simulator's own default in place.
    if (rig.sramSize)
        options.sramSize = *rig.sramSize;
    if (rig.eraseTime)
        options.eraseTime = *rig.eraseTime;
    options.clock = &clock;
    return options;
}

}  // namespace

void CheckNoProtocolErrors(const sim::SimCart& cart, bool expected)
{
    const auto& errors = cart.ProtocolErrors();
    if (expected || errors.empty())
        return;
    std::string list;
    for (const auto& e : errors)
        list += "\n  " + e;
    ADD_FAILURE() << "the simulated cart recorded " << errors.size() << " protocol error(s) the test did not expect:" << list;
}

// Members are built in the order the class declares them: the clock must precede the cart and the
// frame, which take its address, and each port must precede what wraps it.
SimRig::SimRig(SimRigOptions options)
    : cart(std::make_unique<sim::SimCart>(MakeOptions(options, clock))),
      simPort(std::make_unique<SimPort>(*cart)),
      port(std::make_unique<RecordingPort>(*simPort)),
      frame(&clock),
      link(*port, frame)
{
}

SimRig::~SimRig() { CheckNoProtocolErrors(*cart, protocolErrorsExpected_); }

void SimRig::SetTitle(std::string_view title)
{
    auto rom = cart->Rom();
    std::fill_n(rom.begin() + TitleAddress, TitleLength, ' ');
    // A title longer than the field is cut, so the bytes after it stay untouched.
    std::copy_n(title.begin(), std::min(title.size(), TitleLength), rom.begin() + TitleAddress);
}

}  // namespace zr::test
