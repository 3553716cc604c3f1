#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "core/clock.h"
#include "ops/operation_result.h"
#include "setup/make_port.h"
#include "setup/port_options.h"

namespace zr {

// What the command line runs on: main() gives it the process's streams, clock,
// terminal test and the flag Ctrl-C sets; tests give it their own.
struct CliIo {
    std::ostream& out;
    std::ostream& err;
    Clock& clock;
    bool errIsTerminal = false;
    volatile std::sig_atomic_t* cancel = nullptr;  // null: nothing can cancel
    std::filesystem::path folder = {};             // where relative names resolve; empty: the current folder
    // Builds the port from the options; empty: MakePort. Tests put a port of their own here.
    std::function<PortBundle(const PortOptions&, Clock&)> makePort = {};
    std::function<int()> errColumns = {};  // the terminal's width for the progress line; empty: unknown
    // Whether a path names the file stdout (1) or stderr (2) goes to; empty: neither is a file.
    std::function<bool(int, const std::string&)> standardStreamIs = {};
    // The folder of lists of known dumps; nullopt: the user's (platform/data_folder.h).
    std::optional<std::filesystem::path> knownDumpsFolder = std::nullopt;
    // The folder of the backups made before a write or an erase; nullopt: the user's (ops/backup.h).
    std::optional<std::filesystem::path> savesFolder = std::nullopt;
    bool errMovesCursor = false;  // the terminal on stderr takes cursor moves (several carts' progress lines)
    // Set by RunCli: how the command's operation ended, when it ran one. A
    // Ctrl-C that came after it had ended cancelled nothing, so main ends the
    // process as interrupted only when this is Cancelled or there is none.
    std::optional<Outcome> outcome = std::nullopt;
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitNotDone = 1;
inline constexpr int kExitUsage = 2;

// The whole command line: args without the program name; the exit status.
int RunCli(std::span<const std::string> args, CliIo& io);

}  // namespace zr
