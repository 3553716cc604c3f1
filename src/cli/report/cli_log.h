#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_args.h"

namespace zr {

// --log FILE: the run's log kept in a file as well, appended. A run starts
// with a line that gives the date and the arguments; then each line is
// "YYYY-MM-DD HH:MM:SS | " and a line of the log (what stdout shows), or
// "YYYY-MM-DD HH:MM:SS ! " and one of the program's own lines on stderr
// (title, checksums, hints, errors), also those -q does not show.
class CliLog {
public:
    // The log opened for appending; null with the reason in *error.
    static std::unique_ptr<CliLog> Open(const std::filesystem::path& path, std::string* error);

    void Begin(std::span<const std::string> args);
    void LogLine(std::string_view line);  // the window's log
    void OwnLine(std::string_view line);  // the program's own

private:
    explicit CliLog(std::ofstream file) : file_(std::move(file)) {}
    void Write(char mark, std::string_view line);

    std::ofstream file_;
};

// The --log name, a relative one in folder (empty: the current folder).
std::filesystem::path ResolvedLogPath(const std::string& name, const std::filesystem::path& folder);

// A --log that would go over one of the run's other files: the dump (-o),
// the image being written, the simulated cart's memories or the trace. The
// refusal as a sentence, or nullopt.
std::optional<std::string> LogClash(const CliCommand& command, const std::filesystem::path& folder);

}  // namespace zr
