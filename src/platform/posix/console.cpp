#include "platform/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::platform {

namespace {

volatile std::sig_atomic_t* gFlag = nullptr;
const char* gNote = "";
const char* gLateNote = "";
unsigned gGraceSeconds = 0;
// The first signal that asked to stop, 0 before one came.
volatile std::sig_atomic_t gInterrupts = 0;
volatile std::sig_atomic_t gWatched = 0;

// Those that end a program that does not handle them: each cancels as Ctrl-C does.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Note(const char* text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// As signalNumber ends a program that does not handle it (the shell sees 128 + n).
[[noreturn]] void EndBy(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

extern "C" void OnInterrupt(int signalNumber)
{
    if (gInterrupts != 0 || gWatched == 0) {
        if (gInterrupts == 0)
            gInterrupts = signalNumber;
        EndBy(signalNumber);
    }
    gInterrupts = signalNumber;
    if (gFlag)
        *gFlag = 1;
    Note(gNote);
    alarm(gGraceSeconds);
}

// The grace after the first signal is over and the process is still here.
extern "C" void OnGraceOver(int)
{
    Note(gLateNote);
    EndBy(static_cast<int>(gInterrupts));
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

void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note, std::chrono::seconds grace,
                             const char* lateNote)
{
    gFlag = flag;
    gNote = note;
    gLateNote = lateNote;
    gGraceSeconds = static_cast<unsigned>(std::max<std::chrono::seconds::rep>(grace.count(), 1));
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // file writes and transfers go on; the flag is read between them
    for (const int signalNumber : kStopSignals)
        sigaction(signalNumber, &action, nullptr);
    struct sigaction late {};
    late.sa_handler = OnGraceOver;
    sigemptyset(&late.sa_mask);
    late.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &late, nullptr);
}

void WatchInterrupts()
{
    gWatched = 1;
}

bool Interrupted()
{
    return gInterrupts != 0;
}

void EndByInterrupt()
{
    std::fflush(nullptr);
    EndBy(gInterrupts != 0 ? static_cast<int>(gInterrupts) : SIGINT);
}

}  // namespace zr::platform
