/*
 * Turns the command line's simulated-cart arguments into a SimArgs, and that into the SimOptions a
 * cart is made with. The caller offers arguments one at a time to ParseSimOption, which adds to
 * the SimArgs it is handed: a repeated single-valued option overwrites the earlier value, while
 * faults pile up. CheckSimArgs belongs after the last argument, since --simulate may follow the
 * options that depend on it. CartOptions then copies the settings over. Bad input leaves as
 * std::invalid_argument.
 */
#include "sim/sim_options.h"

#include <stdexcept>
#include <string>

#include "core/option_text.h"
#include "sim/sim_cart.h"
#include "platform/path.h"

namespace zr::sim {

bool ParseSimOption(std::string_view arg, SimArgs& args)
{
    std::string_view value;
    if (arg == "--simulate") {
        args.simulate = true;
        return true;
    }
    if (OptionValue(arg, "--simulate", value)) {
        if (value.empty())
            throw std::invalid_argument("--simulate=: the folder name is empty");
        args.simulate = true;
        args.folder = platform::PathFromUtf8(value);
        return true;
    }
    if (OptionValue(arg, "--sim-timing", value)) {
        const auto timing = ParseTiming(value);
        if (!timing)
            throw std::invalid_argument("--sim-timing: '" + std::string(value) + "' is not one of none, fullspeed");
        args.timing = *timing;
        return true;
    }
    if (OptionValue(arg, "--sim-fault", value)) {
        const auto fault = ParseFault(value);
        if (!fault)
            throw std::invalid_argument("--sim-fault: '" + std::string(value) +
                                        "' is not one of absent, pipe-in-only, echo-corrupt, erase-never, "
                                        "unplug@N, short@N, stall@N (N counts transfers from 1)");
        // Appended rather than assigned, so --sim-fault=short@2 --sim-fault=stall@5 keeps both, in
        // command-line order.
        args.faults.push_back(*fault);
        return true;
    }
    if (OptionValue(arg, "--trace", value)) {
        if (value.empty())
            throw std::invalid_argument("--trace=: the file name is empty");
        args.traceFile = platform::PathFromUtf8(value);
        return true;
    }
    if (OptionValue(arg, "--sim-erase-time", value)) {
        args.eraseTime = SecondsValue("--sim-erase-time", value);
        return true;
    }
    // A known option given without its value is an error, not someone else's argument.
    for (const std::string_view name : {"--sim-timing", "--sim-fault", "--trace", "--sim-erase-time"})
        if (arg == name)
            ThrowNeedsValue(name);
    // Nothing in args has changed on this path, so the caller may offer the argument to another
    // parser.
    return false;
}

std::string_view SimOptionsHelp()
{
    return "  --simulate             use the built-in simulated cart (memories in memory)\n"
           "  --simulate=DIR         the simulated cart keeps rom.bin and sram.bin in DIR\n"
           "  --sim-timing=MODEL     none (instant, the default) or fullspeed (USB 1.1)\n"
           "  --sim-fault=KIND[@N]   make the simulated cart misbehave (repeatable):\n"
           "                         absent, pipe-in-only, echo-corrupt, erase-never,\n"
           "                         unplug@N, short@N, stall@N; N counts transfers from 1\n"
           "  --sim-erase-time=SECS  how long the simulated ROM erase takes (default 30)\n"
           "  --trace=FILE           write the simulated cart's traffic trace to FILE\n";
}

void CheckSimArgs(const SimArgs& args)
{
    // The folder needs no test of its own, because the branch that sets it also sets simulate.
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
    // Without --sim-erase-time the value SimOptions was constructed with stands.
    if (args.eraseTime)
        options.eraseTime = *args.eraseTime;
    // Only the address is kept, so the caller's clock must outlive the returned options.
    options.clock = &clock;
    return options;
}

}  // namespace zr::sim
