#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::platform {

namespace {

volatile std::sig_atomic_t* gFlag = nullptr;
const char* gNote = "";
// The first signal that asked to stop, 0 before one came.
volatile std::sig_atomic_t gInterrupts = 0;

// Those that end a program that does not handle them: each cancels as Ctrl-C does.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnInterrupt(int signalNumber)
{
    if (gInterrupts != 0) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    gInterrupts = signalNumber;
    if (gFlag)
        *gFlag = 1;
    const ssize_t written = ::write(STDERR_FILENO, gNote, std::strlen(gNote));
    (void)written;
}

}  // namespace

void PrepareStandardStreams()
{
    // A closed stdin, stdout or stderr would hand its number to the next file
    // opened (the dump, the trace), and the log or a note would land in that
    // file. /dev/null opened for reading holds the number; writes to it still fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool StandardStreamIs(int which, const std::string& path)
{
    struct stat stream {};
    struct stat named {};
    if (::fstat(which == 2 ? STDERR_FILENO : STDOUT_FILENO, &stream) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return !S_ISCHR(stream.st_mode) && stream.st_dev == named.st_dev && stream.st_ino == named.st_ino;
}

int StderrColumns()
{
    winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<int>(size.ws_col) : 0;
}

bool StderrMovesCursor()
{
    // The terminals of these systems all do.
    return StderrIsTerminal();
}

void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note)
{
    gFlag = flag;
    gNote = note;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // file writes and transfers go on; the flag is read between them
    for (const int signalNumber : kStopSignals)
        sigaction(signalNumber, &action, nullptr);
}

bool Interrupted()
{
    return gInterrupts != 0;
}

void EndByInterrupt()
{
    std::fflush(nullptr);
    const int signalNumber = gInterrupts != 0 ? static_cast<int>(gInterrupts) : SIGINT;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

}  // namespace zr::platform
