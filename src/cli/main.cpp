/*
 * Sets up the process, gathers the arguments and streams into a CliIo, and hands both to RunCli,
 * whose result becomes the exit status. Arguments that cannot be taken end the run before that,
 * with the usage status.
 */
#include <clocale>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/run_cli.h"
#include "cli/terminal/cancel_signal.h"
#include "platform/console.h"
#include "platform/path.h"

int main(int argc, char** argv)
{
    zr::platform::PrepareStandardStreams();
    // Only the time category follows the user's locale; number formatting stays that of the "C"
    // locale.
    std::setlocale(LC_TIME, "");
    zr::InstallCancelHandler();

    std::vector<std::string> args;
    try {
        args = zr::platform::CommandLineArguments(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << zr::Diagnostic(e.what()) << "\nTry 'zrcart --help' for more.\n";
        return zr::kExitUsage;
    }
    zr::CliIo io{std::cout, std::cerr, zr::SystemClock(), zr::platform::StderrIsTerminal(), &zr::CancelFlag(), {}};
    io.errColumns = [] { return zr::platform::StderrColumns(); };
    // Off a terminal the cursor question is not even asked.
    io.errMovesCursor = io.errIsTerminal && zr::platform::StderrMovesCursor();
    io.standardStreamIs = [](int which, const std::string& path) {
        return zr::platform::StandardStreamIs(which, path);
    };
    const int status = zr::RunCli(args, io);
    // Flushed before the interrupt check below, so the output is out even if that ends the
    // process.
    std::cout.flush();
    std::cerr.flush();
    // The exit status says what the operation did: a Ctrl-C it came too late for changes nothing.
    if (!io.outcome || *io.outcome == zr::Outcome::Cancelled)
        zr::EndByInterruptIfAsked();
    return status;
}
