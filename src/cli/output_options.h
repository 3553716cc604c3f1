#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace zr {

// --progress: the bar on a terminal only (auto), plain lines off one too
// (always), none (never), or one JSON object per line on stderr (json).
enum class ProgressMode { Auto, Always, Never, Json };

// -q: only errors and the result; -v: the port, the device, timings and rates as well.
enum class Verbosity { Quiet, Normal, Verbose };

// How much the command line says, and where else it keeps it.
struct OutputOptions {
    ProgressMode progress = ProgressMode::Auto;
    Verbosity verbosity = Verbosity::Normal;
    std::optional<std::string> logFile;  // --log FILE: the whole log appended here too

    bool Quiet() const { return verbosity == Verbosity::Quiet; }
    bool Verbose() const { return verbosity == Verbosity::Verbose; }
};

// The option at args[i] when it is one of these: the number of arguments it
// takes (a value given apart counts), else 0. std::invalid_argument for a bad value.
std::size_t ParseOutputOptionAt(std::span<const std::string> args, std::size_t i, OutputOptions& options);

// The help's lines for these options.
std::string OutputOptionsHelp();

}  // namespace zr
