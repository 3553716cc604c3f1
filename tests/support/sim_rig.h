#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "link/cart_link.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "support/recording_frame.h"
#include "support/recording_port.h"

namespace zr::test {

// Fails the running test, naming them, when the cart recorded protocol errors
// and the test did not say it expects them.
void CheckNoProtocolErrors(const sim::SimCart& cart, bool expected);

struct SimRigOptions {
    std::vector<sim::Fault> faults;
    std::optional<Clock::Duration> eraseTime;
    std::optional<std::filesystem::path> folder;
    std::optional<std::size_t> sramSize;  // a larger SRAM than the cart's own, to hold a long image
};

// A simulated cart (timing None, on a ManualClock), its port, a recorder of
// the port's calls, a RecordingFrame whose pauses drive the same clock, and
// the CartLink over them: everything an operation needs. At its end the test
// fails if the cart saw the host break the protocol, unless the test expects that.
class SimRig {
public:
    explicit SimRig(SimRigOptions options = {});
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // This test makes the cart record protocol errors on purpose.
    void ExpectProtocolErrors() { protocolErrorsExpected_ = true; }

    ManualClock clock;
    std::unique_ptr<sim::SimCart> cart;
    std::unique_ptr<SimPort> simPort;
    std::unique_ptr<RecordingPort> port;
    RecordingFrame frame;
    CartLink link;

    // Puts a title into the simulated ROM where ReadCartTitle finds it
    // (padded with blanks to its 20 bytes).
    void SetTitle(std::string_view title);

private:
    bool protocolErrorsExpected_ = false;
};

}  // namespace zr::test
