/*
 * Turns command-line arguments into a PortOptions and the finished options into a ready port. A
 * front end feeds arguments one position at a time through ParsePortOptionAt, which leaves the
 * matching to ParsePortOption; each recognised one fills a field of the shared PortOptions.
 * MakePort comes last, because options may arrive in any order and conflicts between them show
 * only in the complete set. It checks first, then builds a simulated or system port, wraps it if a
 * device was chosen and sets the timeout. Bad input is reported throughout by
 * std::invalid_argument.
 */
#include "usb/port_options.h"

#include <stdexcept>
#include <system_error>

#include "platform/file.h"
#include "platform/path.h"
#include "usb/chosen_device_port.h"
#include "usb/sim_port.h"
#include "usb/system_port.h"

namespace zr {

namespace {

constexpr long long kMaxSeconds = 24 * 60 * 60;

// "12", "0.5", "1.250": plain digits with an optional fraction, read without the locale.
std::chrono::milliseconds ParseSeconds(std::string_view option, std::string_view text)
{
    const auto bad = [&](std::string_view why) {
        return std::invalid_argument(std::string(option) + ": '" + std::string(text) + "' " + std::string(why));
    };
    long long whole = 0;
    long long micros = 0;
    long long scale = 100000;
    bool digits = false;
    bool fraction = false;
    for (const char c : text) {
        // Only the first point is taken here; a second one falls through to the digit test and is
        // refused.
        if (c == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            throw bad("is not a number of seconds");
        digits = true;
        if (!fraction) {
            whole = whole * 10 + (c - '0');
            // Tested after each digit, so whole never passes 864009 however long the text is, and
            // cannot overflow.
            if (whole > kMaxSeconds)
                throw bad("is more than a day");
        } else if (scale > 0) {
            // The scale reaches 0 after six fraction digits; later ones must still be digits but
            // add nothing.
            micros += (c - '0') * scale;
            scale /= 10;
        }
    }
    if (!digits)
        throw bad("is not a number of seconds");
    // The loop lets 86400 itself through, so "86400.5" has to be caught here, once the fraction is
    // known.
    if (whole == kMaxSeconds && micros > 0)
        throw bad("is more than a day");
    // Anything below a millisecond is cut off, not rounded: "0.0009" becomes 0 ms.
    return std::chrono::milliseconds(whole * 1000 + micros / 1000);
}

// Matches only the full name followed by '=', so "--simulate=x" is not taken for "--sim-timing".
// The value is a view into arg and may be empty; refusing that is left to the caller.
bool TakeValue(std::string_view arg, std::string_view name, std::string_view& value)
{
    if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=')
        return false;
    value = arg.substr(name.size() + 1);
    return true;
}

}  // namespace

bool ParsePortOption(std::string_view arg, PortOptions& options)
{
    std::string_view value;
    if (arg == "--simulate") {
        // A folder set by an earlier "--simulate=DIR" stays in place.
        options.simulate = true;
        return true;
    }
    if (TakeValue(arg, "--simulate", value)) {
        if (value.empty())
            throw std::invalid_argument("--simulate=: the folder name is empty");
        options.simulate = true;
        options.simFolder = platform::PathFromUtf8(value);
        return true;
    }
    if (TakeValue(arg, "--sim-timing", value)) {
        const auto timing = sim::ParseTiming(value);
        if (!timing)
            throw std::invalid_argument("--sim-timing: '" + std::string(value) + "' is not one of none, fullspeed");
        options.simTiming = *timing;
        return true;
    }
    if (TakeValue(arg, "--sim-fault", value)) {
        const auto fault = sim::ParseFault(value);
        if (!fault)
            throw std::invalid_argument("--sim-fault: '" + std::string(value) +
                                        "' is not one of absent, pipe-in-only, echo-corrupt, erase-never, "
                                        "unplug@N, short@N, stall@N (N counts transfers from 1)");
        // Faults add up in the order given, whereas a repeated option of another kind replaces its
        // earlier value.
        options.simFaults.push_back(*fault);
        return true;
    }
    if (TakeValue(arg, "--trace", value)) {
        if (value.empty())
            throw std::invalid_argument("--trace=: the file name is empty");
        options.traceFile = platform::PathFromUtf8(value);
        return true;
    }
    if (TakeValue(arg, "--device", value)) {
        if (value.empty())
            throw std::invalid_argument("--device: the interface path is empty (zrcart list shows them)");
        options.device = std::string(value);
        return true;
    }
    if (TakeValue(arg, "--sim-erase-time", value)) {
        options.simEraseTime = ParseSeconds("--sim-erase-time", value);
        return true;
    }
    if (TakeValue(arg, "--timeout", value)) {
        const auto timeout = ParseSeconds("--timeout", value);
        // Tested after the cut to milliseconds, so "0.0009" is refused along with "0". The erase
        // time above has no such test and may be 0.
        if (timeout.count() <= 0)
            throw std::invalid_argument("--timeout: '" + std::string(value) + "' must be at least 0.001 seconds");
        options.timeout = timeout;
        return true;
    }
    // A known option given without its value is an error, not someone else's argument.
    for (const std::string_view name :
         {"--sim-timing", "--sim-fault", "--trace", "--sim-erase-time", "--timeout", "--device"})
        if (arg == name)
            throw std::invalid_argument(std::string(name) + " needs a value: " + std::string(name) + "=...");
    return false;
}

std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options)
{
    if (args[i] == "--device") {
        if (i + 1 >= args.size())
            throw std::invalid_argument("--device needs a value: --device PATH (zrcart list shows them)");
        // Joining the two arguments reuses the empty-path check. The result needs no test, since
        // this form either returns true or throws. The next argument is taken even if it starts
        // with dashes.
        ParsePortOption("--device=" + args[i + 1], options);
        return 2;
    }
    return ParsePortOption(args[i], options) ? 1 : 0;
}

std::string_view PortOptionsHelp()
{
    // The defaults are spelled out as plain text here, so a changed default needs its line edited
    // too.
    return "  --simulate             use the built-in simulated cart (memories in memory)\n"
           "  --simulate=DIR         the simulated cart keeps rom.bin and sram.bin in DIR\n"
           "  --sim-timing=MODEL     none (instant, the default) or fullspeed (USB 1.1)\n"
           "  --sim-fault=KIND[@N]   make the simulated cart misbehave (repeatable):\n"
           "                         absent, pipe-in-only, echo-corrupt, erase-never,\n"
           "                         unplug@N, short@N, stall@N; N counts transfers from 1\n"
           "  --sim-erase-time=SECS  how long the simulated ROM erase takes (default 30)\n"
           "  --trace=FILE           write the simulated cart's traffic trace to FILE\n"
           "  --timeout=SECS         give up on a transfer after SECS (default 5)\n"
           "  --device PATH          the cart at this interface path (zrcart list shows\n"
           "                         them), not the first one found\n";
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::string textA = platform::Utf8FromPath(a);
    const std::string textB = platform::Utf8FromPath(b);
    const bool hasA = platform::KindOf(textA) != platform::FileKind::Missing;
    const bool hasB = platform::KindOf(textB) != platform::FileKind::Missing;
    // If just one of the two exists they cannot be the same file, so the comparison of places
    // below is only for two missing files.
    if (hasA || hasB)
        return hasA && hasB && platform::SameFile(textA, textB);
    std::error_code ea, eb;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so "./t.bin"
    // and "t.bin" come out equal.
    const auto placeA = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto placeB = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && placeA == placeB;
}

std::optional<std::string> OutputClash(const PortOptions& options, const std::filesystem::path& output,
                                       bool withTrace)
{
    // Without a folder there are no memory files on disk to collide with.
    if (options.simulate && options.simFolder) {
        if (SameFile(output, *options.simFolder / sim::kRomFileName))
            return "the simulated cart's ROM file";
        if (SameFile(output, *options.simFolder / sim::kSramFileName))
            return "the simulated cart's SRAM file";
    }
    if (withTrace && options.traceFile && SameFile(output, *options.traceFile))
        return "the trace file";
    return std::nullopt;
}

std::optional<std::string> TraceClash(const PortOptions& options)
{
    if (!options.traceFile)
        return std::nullopt;
    // Passing false leaves the trace file out of the comparison; otherwise it would be compared
    // with itself and reported as a clash.
    const auto clash = OutputClash(options, *options.traceFile, false);
    if (!clash)
        return std::nullopt;
    return "--trace=" + options.traceFile->string() + " is " + *clash + "; choose another file";
}

void CheckPortOptions(const PortOptions& options)
{
    // Timing is compared with its default, so an explicit "--sim-timing=none" passes without
    // --simulate. The device and timeout apply to either kind of port and are not tested.
    if (!options.simulate && (!options.simFaults.empty() || options.traceFile || options.simEraseTime ||
                              options.simTiming != sim::Timing::None))
        throw std::invalid_argument(
            "--sim-timing, --sim-fault, --sim-erase-time and --trace work only with --simulate");
}

PortBundle MakePort(const PortOptions& options, Clock& clock)
{
    CheckPortOptions(options);
    if (const auto clash = TraceClash(options))
        throw std::invalid_argument(*clash);
    PortBundle bundle;
    if (options.simulate) {
        sim::SimOptions sim;
        sim.folder = options.simFolder;
        sim.timing = options.simTiming;
        sim.faults = options.simFaults;
        sim.traceFile = options.traceFile;
        // When no time was given, the default in SimOptions stands.
        if (options.simEraseTime)
            sim.eraseTime = *options.simEraseTime;
        // Only the address is handed over; the bundle does not own the clock.
        sim.clock = &clock;
        bundle.cart = std::make_unique<sim::SimCart>(std::move(sim));
        // The port is given a reference to the cart, so the cart must be made first. Returning the
        // bundle moves the pointer, not the cart, and PortBundle declares cart before port so that
        // the port is destroyed first.
        bundle.port = std::make_unique<SimPort>(*bundle.cart);
    } else {
        bundle.port = MakeSystemPort();
    }
    if (options.device)
        bundle.port = std::make_unique<ChosenDevicePort>(std::move(bundle.port), *options.device);
    // Set after any wrapping, so the call goes to the outermost port, the one the caller will use.
    bundle.port->SetTimeout(options.timeout);
    return bundle;
}

}  // namespace zr
