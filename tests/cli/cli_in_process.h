#pragma once

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/run_cli.h"
#include "core/clock.h"

namespace zr::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    std::optional<Outcome> outcome;  // as RunCli left it in CliIo
};

// The command line run in this process with its stdout and stderr caught as
// text: io comes with the caught streams and the test's clock, and setUp
// fills in the rest (the folder, the cancel flag, the port).
inline CliRun RunCaught(const std::vector<std::string>& args, Clock& clock, bool errIsTerminal,
                        const std::function<void(CliIo&)>& setUp)
{
    std::ostringstream out, err;
    CliIo io{out, err, clock, errIsTerminal};
    // Each run's backups in a folder of their own, gone with the run.
    const TempFolder saves;
    io.savesFolder = saves.Path() / "saves";
    if (setUp)
        setUp(io);
    CliRun run;
    run.status = RunCli(args, io);
    run.out = out.str();
    run.err = err.str();
    run.outcome = io.outcome;
    return run;
}

}  // namespace zr::test
