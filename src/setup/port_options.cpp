/*
 * Reads the shared command-line options into PortOptions. ParsePortOptionAt handles "--device
 * PATH" itself and leaves the rest to ParsePortOption, which tries the simulated cart's options
 * first. Bad values throw, while an unknown argument is reported as not taken, so the caller can
 * deal with it. CheckPortOptions judges the options together, so it belongs after the last one is
 * read.
 */
#include "setup/port_options.h"

#include <stdexcept>

#include "core/option_text.h"

namespace zr {

namespace {

constexpr std::string_view kNoDevice = "--device: the interface path is empty (zrcart list shows them)";

// Both spellings of --device end here, so an empty path is refused either way.
void SetDevice(std::string_view path, PortOptions& options)
{
    if (path.empty())
        throw std::invalid_argument(std::string(kNoDevice));
    options.device = std::string(path);
}

}  // namespace

bool ParsePortOption(std::string_view arg, PortOptions& options)
{
    if (sim::ParseSimOption(arg, options.sim))
        return true;
    std::string_view value;
    if (OptionValue(arg, "--device", value)) {
        SetDevice(value, options);
        return true;
    }
    if (OptionValue(arg, "--timeout", value)) {
        const auto timeout = SecondsValue("--timeout", value);
        if (timeout.count() <= 0)
            throw std::invalid_argument("--timeout: '" + std::string(value) + "' must be at least 0.001 seconds");
        options.timeout = timeout;
        return true;
    }
    // A known option given without its value is an error, not someone else's argument.
    for (const std::string_view name : {"--timeout", "--device"})
        if (arg == name)
            ThrowNeedsValue(name);
    return false;
}

std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options)
{
    if (args[i] == "--device") {
        // Whatever follows is taken as the path, even another option: "--device --simulate" makes
        // "--simulate" the path.
        if (i + 1 >= args.size())
            throw std::invalid_argument("--device needs a value: --device PATH (zrcart list shows them)");
        SetDevice(args[i + 1], options);
        return 2;
    }
    return ParsePortOption(args[i], options) ? 1 : 0;
}

std::string PortOptionsHelp()
{
    std::string help(sim::SimOptionsHelp());
    help +=
        "  --timeout=SECS         give up on a transfer after SECS (default 5)\n"
        "  --device PATH          only the cart at this path (zrcart list shows them)\n";
    return help;
}

void CheckPortOptions(const PortOptions& options)
{
    sim::CheckSimArgs(options.sim);
}

}  // namespace zr
