#include "support/sim_rig.h"

#include <algorithm>

namespace zr::test {

namespace {

sim::SimOptions MakeOptions(const SimRigOptions& rig, ManualClock& clock)
{
    sim::SimOptions options;
    options.folder = rig.folder;
    options.timing = sim::Timing::None;
    options.faults = rig.faults;
    if (rig.eraseTime)
        options.eraseTime = *rig.eraseTime;
    options.clock = &clock;
    return options;
}

}  // namespace

SimRig::SimRig(SimRigOptions options)
    : cart(std::make_unique<sim::SimCart>(MakeOptions(options, clock))),
      simPort(std::make_unique<SimPort>(*cart)),
      port(std::make_unique<RecordingPort>(*simPort)),
      frame(&clock),
      link(*port, frame)
{
}

void SimRig::SetTitle(std::string_view title)
{
    auto rom = cart->Rom();
    std::fill_n(rom.begin() + TitleAddress, TitleLength, ' ');
    std::copy_n(title.begin(), std::min(title.size(), TitleLength), rom.begin() + TitleAddress);
}

}  // namespace zr::test
