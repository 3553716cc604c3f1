#include <unistd.h>

#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cancel_signal.h"
#include "cli/run_cli.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_TIME, "");
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    zr::InstallCancelHandler();

    const std::vector<std::string> args(argv + 1, argv + argc);
    zr::CliIo io{std::cout, std::cerr, zr::SystemClock(), ::isatty(STDERR_FILENO) == 1, &zr::CancelFlag(), {}};
    return zr::RunCli(args, io);
}
