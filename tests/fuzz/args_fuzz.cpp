// The command lines of zrcart and zrcart-gui and the shared options, from
// arbitrary arguments: a command or a usage error, never another exception,
// and only sane values.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "fuzz_check.h"
#include "gui/gui_args.h"
#include "setup/port_options.h"

namespace {

using namespace std::chrono_literals;

// Arguments are separated by NUL bytes, as in /proc/PID/cmdline.
std::vector<std::string> SplitArguments(std::string_view text)
{
    std::vector<std::string> args;
    // The cap of 64 drops whatever follows, which bounds the work for one input. Two NULs in a row
    // give an empty argument, so "a\0\0b" becomes "a", "", "b", while a NUL at the very end adds
    // none.
    while (!text.empty() && args.size() < 64) {
        const auto end = text.find('\0');
        args.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return args;
}

// Holds for whatever a parser leaves in the options. A timeout of zero is refused, but an erase
// time of zero is allowed.
void CheckSaneValues(const zr::PortOptions& options)
{
    ZR_FUZZ_CHECK(options.timeout > 0ms && options.timeout <= 24h);
    const zr::sim::SimArgs& sim = options.sim;
    ZR_FUZZ_CHECK(!sim.eraseTime || (*sim.eraseTime >= 0ms && *sim.eraseTime <= 24h));
    ZR_FUZZ_CHECK(!sim.folder || (sim.simulate && !sim.folder->empty()));
    ZR_FUZZ_CHECK(!sim.traceFile || !sim.traceFile->empty());
    for (const auto& fault : sim.faults) {
        const bool counted = fault.kind == zr::sim::FaultKind::Unplug || fault.kind == zr::sim::FaultKind::Short ||
                             fault.kind == zr::sim::FaultKind::Stall;
        // The equality works both ways: an Unplug, Short or Stall needs a position above 0, and a
        // fault of another kind must not carry one.
        ZR_FUZZ_CHECK(counted == (fault.at > 0));
    }
}

}  // namespace

// Splits the input once and gives the arguments to three parsers. Only the exception type each
// parser is meant to throw is caught; another type escapes and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> args = SplitArguments(std::string_view(reinterpret_cast<const char*>(data), size));

    // Each argument on its own, as the window's command line takes them.
    for (const std::string& arg : args) {
        // New options for each argument, so a value set by one cannot hide what the next one does.
        zr::PortOptions options;
        try {
            const bool taken = zr::ParsePortOption(arg, options);
            // False means the argument is not a port option. One with these prefixes must be taken
            // or rejected with an exception, never passed over.
            if (!taken)
                ZR_FUZZ_CHECK(!arg.starts_with("--simulate=") && !arg.starts_with("--timeout="));
        } catch (const std::invalid_argument& e) {
            // The message begins by naming the option.
            const std::string_view what = e.what();
            ZR_FUZZ_CHECK(what.starts_with("--") || what.starts_with("option --"));
        }
        // Reached after an exception as well, so a rejected argument must not leave an
        // out-of-range value behind.
        CheckSaneValues(options);
    }

    try {
        const zr::CliCommand command = zr::ParseCliArgs(args);
        CheckSaneValues(command.port);
        switch (command.kind) {
        case zr::CliCommandKind::Read:
            ZR_FUZZ_CHECK(!command.output || !command.output->empty());
            ZR_FUZZ_CHECK(!command.verify && !command.erase);
            ZR_FUZZ_CHECK(!command.sizeAuto || command.sizeText == "8388608" || command.sizeText == "32768");
            break;
        // Verify and erase are left unchecked here, as a write may carry either.
        case zr::CliCommandKind::Write:
            ZR_FUZZ_CHECK(!command.imageFile.empty() && !command.output && !command.force);
            break;
        case zr::CliCommandKind::Verify:
            ZR_FUZZ_CHECK(!command.imageFile.empty() && command.verify && !command.output && !command.erase);
            break;
        case zr::CliCommandKind::Detect:
        case zr::CliCommandKind::Erase:
        case zr::CliCommandKind::List:
        case zr::CliCommandKind::Doctor:
            ZR_FUZZ_CHECK(!command.output && !command.force && !command.verify && !command.erase);
            break;
        case zr::CliCommandKind::Identify:
            ZR_FUZZ_CHECK(!command.files.empty() && !command.output && !command.force && !command.twice);
            break;
        case zr::CliCommandKind::Help:
        case zr::CliCommandKind::Version:
            break;
        }
    } catch (const zr::CliUsageError& e) {
        ZR_FUZZ_CHECK(*e.what() != '\0');
    }

    // A separate try block, so the window's parser sees the same arguments even when the command
    // line's parser has refused them.
    try {
        const zr::GuiCommand command = zr::ParseGuiArgs(args);
        CheckSaneValues(command.port);
    } catch (const zr::GuiUsageError& e) {
        ZR_FUZZ_CHECK(*e.what() != '\0');
    }
    return 0;
}
