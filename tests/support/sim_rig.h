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

struct SimRigOptions {
    std::vector<sim::Fault> faults;
    std::optional<Clock::Duration> eraseTime;
    std::optional<std::filesystem::path> folder;
};

// A simulated cart (timing None, on a ManualClock), its port, a recorder of
// the port's calls, a RecordingFrame whose pauses drive the same clock, and
// the CartLink over them: everything an operation needs.
class SimRig {
public:
    explicit SimRig(SimRigOptions options = {});

    ManualClock clock;
    std::unique_ptr<sim::SimCart> cart;
    std::unique_ptr<SimPort> simPort;
    std::unique_ptr<RecordingPort> port;
    RecordingFrame frame;
    CartLink link;

    // Puts a title into the simulated ROM where ReadCartTitle finds it
    // (padded with blanks to its 20 bytes).
    void SetTitle(std::string_view title);
};

}  // namespace zr::test
