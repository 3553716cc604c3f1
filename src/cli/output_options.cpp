/*
 * Recognises the options that govern how much is printed and where, one argument position at a
 * time. The caller moves on by the count ParseOutputOptionAt returns; bad values are thrown as
 * std::invalid_argument.
 */
#include "cli/output_options.h"

#include <stdexcept>
#include <string_view>

namespace zr {
namespace {

ProgressMode ParseProgressMode(std::string_view word)
{
    if (word == "auto")
        return ProgressMode::Auto;
    if (word == "always")
        return ProgressMode::Always;
    if (word == "never")
        return ProgressMode::Never;
    if (word == "json")
        return ProgressMode::Json;
    throw std::invalid_argument("--progress takes auto, always, never or json, not '" + std::string(word) + "'");
}

}  // namespace

std::size_t ParseOutputOptionAt(std::span<const std::string> args, std::size_t i, OutputOptions& options)
{
    const std::string_view arg = args[i];
    // Takes the next argument as it is, even one that starts with a dash: "--log -q" logs to a
    // file named "-q".
    const auto value = [&](std::string_view name) -> const std::string& {
        if (i + 1 >= args.size())
            throw std::invalid_argument("option " + std::string(name) + " needs a value");
        return args[i + 1];
    };
    if (arg == "-q" || arg == "--quiet") {
        options.verbosity = Verbosity::Quiet;  // the last of -q and -v counts
        return 1;
    }
    if (arg == "-v" || arg == "--verbose") {
        options.verbosity = Verbosity::Verbose;
        return 1;
    }
    if (arg == "--progress") {
        options.progress = ParseProgressMode(value(arg));
        return 2;
    }
    // The prefix has 11 characters, so "--progress=json" leaves "json". An empty mode is refused
    // by ParseProgressMode.
    if (arg.starts_with("--progress=")) {
        options.progress = ParseProgressMode(arg.substr(11));
        return 1;
    }
    if (arg == "--log" || arg.starts_with("--log=")) {
        const bool apart = arg == "--log";
        options.logFile = apart ? value(arg) : std::string(arg.substr(6));
        // Catches both "--log=" and an empty argument after "--log".
        if (options.logFile->empty())
            throw std::invalid_argument("option --log needs a file name");
        return apart ? 2 : 1;
    }
    // Not one of these options: options is unchanged, and the argument is left to the caller.
    return 0;
}

std::string OutputOptionsHelp()
{
    return "  -q, --quiet            only errors and the result; -v, --verbose adds\n"
           "                         the port, the device, timings and rates\n"
           "  --progress=MODE        auto (a bar on a terminal), always, never, json\n"
           "  --log FILE             append the whole log to FILE, with the date\n";
}

}  // namespace zr
