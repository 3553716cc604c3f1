#include "sim/sim_options.h"

#include <stdexcept>
#include <string>

#include "core/option_text.h"
#include "sim/sim_cart.h"
#include "platform/path.h"

namespace zr::sim {

void SetSimFolder(std::string_view dir, SimArgs& args)
{
    if (dir.empty())
        throw std::invalid_argument("--simulate=: the folder name is empty");
    args.simulate = true;
    args.folder = platform::PathFromUtf8(dir);
}

void SetSimTiming(std::string_view model, SimArgs& args)
{
    const auto timing = ParseTiming(model);
    if (!timing)
        throw std::invalid_argument("--sim-timing: '" + std::string(model) + "' is not one of none, fullspeed");
    args.timing = *timing;
}

void AddSimFault(std::string_view text, SimArgs& args)
{
    const auto fault = ParseFault(text);
    if (!fault)
        throw std::invalid_argument("--sim-fault: '" + std::string(text) +
                                    "' is not one of absent, pipe-in-only, echo-corrupt, erase-never, "
                                    "unplug@N, short@N, stall@N (N counts transfers from 1)");
    args.faults.push_back(*fault);
}

void SetSimEraseTime(std::string_view seconds, SimArgs& args)
{
    args.eraseTime = SecondsValue("--sim-erase-time", seconds);
}

void SetSimTrace(std::string_view file, SimArgs& args)
{
    if (file.empty())
        throw std::invalid_argument("--trace=: the file name is empty");
    args.traceFile = platform::PathFromUtf8(file);
}

void CheckSimArgs(const SimArgs& args)
{
    if (!args.simulate &&
        (!args.faults.empty() || args.traceFile || args.eraseTime || args.timing != Timing::None))
        throw std::invalid_argument(
            "--sim-timing, --sim-fault, --sim-erase-time and --trace work only with --simulate");
}

SimOptions CartOptions(const SimArgs& args, Clock& clock)
{
    SimOptions options;
    options.folder = args.folder;
    options.timing = args.timing;
    options.faults = args.faults;
    options.traceFile = args.traceFile;
    if (args.eraseTime)
        options.eraseTime = *args.eraseTime;
    options.clock = &clock;
    return options;
}

}  // namespace zr::sim
