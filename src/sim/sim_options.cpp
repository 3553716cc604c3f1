/*
 * Turns the values of the simulated cart's command-line options into one SimArgs, checks them
 * together, and splits them into settings for single carts. The setters refuse a bad value at once
 * but accept the options in any order, so combinations are left to CheckSimArgs, which has to run
 * after the last setter. Carts count from 1: the first one's folder is in folder, cart n's in
 * moreCarts[n - 2]. OneSimCart cuts out one cart's share, and CartOptions turns a share into what
 * a cart is made with.
 */
#include "sim/sim_options.h"

#include <charconv>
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

void AddSimCart(std::optional<std::string_view> dir, SimArgs& args)
{
    // The first use sets simulate and folder, later ones append to moreCarts, with nullopt for a
    // cart in memory. So --simulate=a --simulate --simulate=b leaves folder a and moreCarts
    // {nullopt, b}, which are carts 1, 2 and 3.
    if (!args.simulate) {
        args.simulate = true;
        if (dir)
            SetSimFolder(*dir, args);
        return;
    }
    if (dir && dir->empty())
        throw std::invalid_argument("--simulate=: the folder name is empty");
    args.moreCarts.push_back(dir ? std::optional(platform::PathFromUtf8(*dir)) : std::nullopt);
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
    // "2:unplug@12": the cart's number, then the fault.
    std::optional<std::size_t> cart;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view number = text.substr(0, colon);
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        // from_chars stops at the first character that is not a digit, so end must have reached
        // the end of number: "2x:" is refused, like an empty number, 0 and a value too large for
        // size_t. Whether cart n exists cannot be told yet, since another --simulate may still
        // follow.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size() || n == 0)
            throw std::invalid_argument("--sim-fault: '" + std::string(text) +
                                        "': C in C:KIND is a simulated cart's number, from 1");
        cart = n;
        text.remove_prefix(colon + 1);
    }
    const auto fault = ParseFault(text);
    if (!fault)
        throw std::invalid_argument("--sim-fault: '" + std::string(text) +
                                    "' is not one of absent, pipe-in-only, echo-corrupt, erase-never, "
                                    "unplug@N, short@N, stall@N (N counts transfers from 1)");
    if (cart)
        args.cartFaults.push_back({*cart, *fault});
    else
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
    if (!args.simulate && (!args.faults.empty() || !args.cartFaults.empty() || args.traceFile || args.eraseTime ||
                           args.timing != Timing::None))
        throw std::invalid_argument(
            "--sim-timing, --sim-fault, --sim-erase-time and --trace work only with --simulate");
    // Zero only without --simulate, and then the check above has already refused any cartFaults.
    const std::size_t carts = SimCartCount(args);
    for (const CartFault& fault : args.cartFaults)
        if (fault.cart > carts)
            throw std::invalid_argument("--sim-fault=" + std::to_string(fault.cart) + ":" + FaultName(fault.fault.kind) +
                                        ": there " + (carts == 1 ? "is 1 simulated cart" : "are " + std::to_string(carts) +
                                        " simulated carts") + " (one per --simulate)");
    // One trace file cannot be written by several carts at once.
    if (args.traceFile && carts > 1)
        throw std::invalid_argument("--trace works with one --simulate only");
    // Two carts in one folder would be one cart held twice.
    std::vector<std::filesystem::path> folders;
    if (args.folder)
        folders.push_back(*args.folder);
    for (const auto& folder : args.moreCarts)
        if (folder)
            folders.push_back(*folder);
    // Compares each pair once, as absolute paths with "." and ".." resolved in the text alone:
    // "sim" and "x/../sim" are the same folder. Neither has to exist yet. Carts in memory have no
    // folder and are not compared.
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (std::filesystem::absolute(folders[i]).lexically_normal() ==
                std::filesystem::absolute(folders[j]).lexically_normal())
                throw std::invalid_argument("--simulate=" + platform::Utf8FromPath(folders[i]) +
                                            " is given twice; give each cart a folder of its own");
}

std::size_t SimCartCount(const SimArgs& args)
{
    return args.simulate ? 1 + args.moreCarts.size() : 0;
}

SimArgs OneSimCart(const SimArgs& args, std::size_t number)
{
    SimArgs one = args;
    // With two carts, number 2 reads moreCarts[0]; a number past the last cart makes at() throw
    // std::out_of_range.
    one.folder = number <= 1 ? args.folder : args.moreCarts.at(number - 2);
    one.moreCarts.clear();
    one.number = number;
    one.cartFaults.clear();
    // The cart's own faults go after the shared ones. With moreCarts and cartFaults both emptied,
    // the result describes a single cart, which CartOptions then takes as it stands.
    for (const CartFault& fault : args.cartFaults)
        if (fault.cart == number)
            one.faults.push_back(fault.fault);
    return one;
}

SimOptions CartOptions(const SimArgs& args, Clock& clock)
{
    // Args already of one cart stand as they are.
    const SimArgs first = args.moreCarts.empty() && args.cartFaults.empty() ? args : OneSimCart(args, 1);
    SimOptions options;
    options.folder = first.folder;
    options.timing = args.timing;
    options.faults = first.faults;
    options.traceFile = args.traceFile;
    // Without --sim-erase-time the default in SimOptions stays.
    if (args.eraseTime)
        options.eraseTime = *args.eraseTime;
    // Kept by address: the clock must live as long as anything that uses these options.
    options.clock = &clock;
    return options;
}

}  // namespace zr::sim
