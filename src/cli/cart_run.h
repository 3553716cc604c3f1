#pragma once

#include <csignal>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "cli/run_cli.h"
#include "ops/operation_result.h"
#include "setup/make_port.h"
#include "setup/output_clash.h"

namespace zr {

class CliLog;
class JsonReport;
class DumpNameClaims;
class KnownDumps;

// Where one cart's run writes and what it shares with the other carts of the
// run. The command line with one cart gives the process's own streams and
// nothing shared; each cart of several gives streams that put its location
// before every line.
struct CartSinks {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool errIsTerminal = false;
    volatile std::sig_atomic_t* cancel = nullptr;           // the cart's own flag; null: CliIo's
    const volatile std::sig_atomic_t* cancelAll = nullptr;  // Ctrl-C for every cart: read, never cleared
    std::string location = {};                              // one cart of several: where it is
    DumpNameClaims* claims = nullptr;                       // the names the run's dumps have taken
    const KnownDumps* lists = nullptr;                      // loaded once for every cart; null: by this run
};

// What one cart did: the exit status its run alone would have, the
// operation's result (none when it did not start) and the check after a write.
struct CartOutcome {
    int status = kExitNotDone;
    std::optional<OperationResult> result;
    std::optional<bool> verified;  // write: the read-back matched; unset when none was made
    std::optional<Outcome> ended;  // how the command's operation ended, when it ran one
};

// The command (detect, read, write or erase) on the cart that bundle reaches,
// as the command line runs it on one cart: the frame, the link, the operation
// and all it says. The same for a single cart (the process's streams) and for
// each cart of several (its own thread, port, report and sinks).
CartOutcome RunCartCommand(const CliCommand& command, CliIo& io, PortBundle& bundle, const RunFiles& files,
                           JsonReport* report, CliLog* log, const CartSinks& sinks);

// An exception's line: a lack of memory names the step it stopped ("not
// enough memory to read the ROM; it was not done").
std::string FailureLine(const std::exception& e, std::string_view step);

}  // namespace zr
