#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cancel_signal.h"
#include "cli/run_cli.h"

namespace {

// A closed stdin, stdout or stderr would hand its number to the next file
// opened (the dump, the trace), and the log or a note would land in that file.
// /dev/null opened for reading holds the number; writes to it still fail.
void HoldClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
    std::setlocale(LC_TIME, "");
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Nor may a reader that goes away ("| head -1"): the dump goes on, and the
    // lost log is reported as a closed stdout is.
    std::signal(SIGPIPE, SIG_IGN);
    zr::InstallCancelHandler();

    const std::vector<std::string> args(argv + 1, argv + argc);
    zr::CliIo io{std::cout, std::cerr, zr::SystemClock(), ::isatty(STDERR_FILENO) == 1, &zr::CancelFlag(), {}};
    io.errColumns = [] {
        winsize size {};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<int>(size.ws_col) : 0;
    };
    const int status = zr::RunCli(args, io);
    std::cout.flush();
    std::cerr.flush();
    zr::EndByInterruptIfAsked();
    return status;
}
