#pragma once

#include <optional>
#include <string>

namespace zr {

// --progress: the bar on a terminal only (auto), plain lines off one too
// (always), none (never), or one JSON object per line on stderr (json).
enum class ProgressMode { Auto, Always, Never, Json };

// -q: only errors and the result; -v: the port, the device, timings and rates as well.
enum class Verbosity { Quiet, Normal, Verbose };

// How much the command line says, and where else it keeps it (the options
// that set it are declared in cli/command_table.cpp).
struct OutputOptions {
    ProgressMode progress = ProgressMode::Auto;
    Verbosity verbosity = Verbosity::Normal;
    std::optional<std::string> logFile;  // --log FILE: the whole log appended here too

    bool Quiet() const { return verbosity == Verbosity::Quiet; }
    bool Verbose() const { return verbosity == Verbosity::Verbose; }
};

}  // namespace zr
