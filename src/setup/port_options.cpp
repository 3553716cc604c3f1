/*
 * Declares the shared options as one table whose rows pair an option's description with the
 * function that stores its value in PortOptions. Parsing hands the table to ApplyOption, and the
 * help text is built from the same rows, so a new row reaches both. The setters check a value on
 * its own; CheckPortOptions is for combinations and so belongs after the whole command line is
 * read.
 */
#include "setup/port_options.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/option_text.h"

namespace zr {

namespace {

using Takes = OptionTakes;
using Repeats = OptionRepeats;
using Value = std::optional<std::string_view>;

void SetSimulate(PortOptions& o, Value dir)
{
    sim::AddSimCart(dir, o.sim);
}

void SetTimeout(PortOptions& o, Value seconds)
{
    const auto timeout = SecondsValue("--timeout", *seconds);
    // Zero and negative times are refused here; the message names 0.001 because o.timeout holds
    // whole milliseconds.
    if (timeout.count() <= 0)
        throw std::invalid_argument("--timeout: '" + std::string(*seconds) + "' must be at least 0.001 seconds");
    o.timeout = timeout;
}

void SetDevice(PortOptions& o, Value path)
{
    if (path->empty())
        throw std::invalid_argument("--device: the interface path is empty (zrcart list shows them)");
    // The first path goes to device and later new ones to moreDevices, compared as exact text: A,
    // B, A, B leaves device A and moreDevices holding just B.
    if (!o.device)
        o.device = std::string(*path);
    else if (*o.device != *path && std::find(o.moreDevices.begin(), o.moreDevices.end(), *path) == o.moreDevices.end())
        o.moreDevices.emplace_back(*path);
}

// Setters of Takes::Value rows dereference the value unchecked, so a row changed to OptionalValue
// needs a setter that handles nullopt, as SetSimulate takes it. The array size must grow with the
// rows.
const std::array<Option<PortOptions>, 7> kPortOptions = {{
    {{"--simulate", {}, Takes::OptionalValue, "DIR", Repeats::Yes,
      "a built-in simulated cart, kept in DIR (repeatable)"},
     SetSimulate},
    {{"--sim-timing", {}, Takes::Value, "MODEL", Repeats::No,
      "none (instant, the default) or fullspeed (USB 1.1)"},
     [](PortOptions& o, Value v) { sim::SetSimTiming(*v, o.sim); }},
    {{"--sim-fault", {}, Takes::Value, "[C:]KIND[@N]", Repeats::Yes,
      "make the simulated cart misbehave (repeatable):\n"
      "absent, pipe-in-only, echo-corrupt, erase-never,\n"
      "unplug@N, short@N, stall@N; N counts transfers from 1",
      "--sim-fault [C:]KIND"},
     [](PortOptions& o, Value v) { sim::AddSimFault(*v, o.sim); }},
    {{"--sim-erase-time", {}, Takes::Value, "SECS", Repeats::No,
      "how long the simulated ROM erase takes (default 30)"},
     [](PortOptions& o, Value v) { sim::SetSimEraseTime(*v, o.sim); }},
    {{"--trace", {}, Takes::Value, "FILE", Repeats::No, "write the simulated cart's traffic trace to FILE"},
     [](PortOptions& o, Value v) { sim::SetSimTrace(*v, o.sim); }},
    {{"--timeout", {}, Takes::Value, "SECS", Repeats::No, "give up on a transfer after SECS (default 5)"},
     SetTimeout},
    {{"--device", {}, Takes::Value, "PATH", Repeats::Yes,
      "only the cart at PATH (zrcart list); again: more carts"},
     SetDevice},
}};

}  // namespace

std::span<const Option<PortOptions>> PortOptionTable()
{
    return kPortOptions;
}

std::size_t ParsePortOptionAt(std::span<const std::string> args, std::size_t i, PortOptions& options,
                              OptionsGiven* given)
{
    return ApplyOption(args, i, PortOptionTable(), options, given);
}

bool ParsePortOption(std::string_view arg, PortOptions& options)
{
    // As the array has one element, an option that needs a value finds no next argument to take it
    // from.
    const std::string one[] = {std::string(arg)};
    return ParsePortOptionAt(one, 0, options) > 0;
}

std::string PortOptionsHelp()
{
    std::string help;
    for (const auto& row : PortOptionTable())
        help += OptionHelp(row.info);
    return help;
}

void CheckPortOptions(const PortOptions& options)
{
    sim::CheckSimArgs(options.sim);
}

}  // namespace zr
