/*
 * Gives the test helpers their POSIX form: a body run in a child that dies by SIGKILL, FIFOs,
 * folders locked through their mode bits, and two scopes. Each scope changes state of the whole
 * process in its constructor and restores it in its destructor, so other code running meanwhile is
 * affected too. A scope that cannot take effect sets unavailable_.
 */
#include "support/test_platform.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>


namespace zr::test {

const char* const kNoFifoReason = "";
const char* const kNoControlCodesInNamesReason = "";
const char* const kNoFolderLockReason = "";
const char* const kNoNameTooLongReason = "";
const bool kBackslashSeparates = false;
const char* const kNoAbruptEndReason = "";

bool RunThenDieAbruptly(const std::function<void()>& body)
{
    // The body runs in a copy of the process, so what it changes in memory never reaches the
    // caller, while files it wrote remain.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        body();
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A body that exits by itself or dies of another signal gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool MakeFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0644) == 0;
}

bool LockFolder(const std::string& path)
{
    return ::chmod(path.c_str(), 0500) == 0;
}

bool UnlockFolder(const std::string& path)
{
    return ::chmod(path.c_str(), 0700) == 0;
}

std::string MissingFolderText()
{
    return std::strerror(ENOENT);
}

FileSizeLimit::FileSizeLimit(std::uint64_t limit)
{
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    saved_[0] = saved.rlim_cur;
    saved_[1] = saved.rlim_max;
    // Ignored, so that a write past the limit fails with EFBIG instead of ending the process.
    savedHandler_ = reinterpret_cast<void*>(::signal(SIGXFSZ, SIG_IGN));
    rlimit lowered = saved;
    // The hard limit stays as it was, because an unprivileged process could not raise it again
    // afterwards.
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        unavailable_ = "the file size limit cannot be lowered here";
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit saved{};
    saved.rlim_cur = static_cast<rlim_t>(saved_[0]);
    saved.rlim_max = static_cast<rlim_t>(saved_[1]);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, reinterpret_cast<void (*)(int)>(savedHandler_));
}

UnprivilegedScope::UnprivilegedScope()
{
    if (::geteuid() != 0)
        return;
    // The group goes first: once the user id is dropped, the right to change the group is gone.
    dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    if (!dropped_)
        unavailable_ = "cannot drop root's rights here";
}

UnprivilegedScope::~UnprivilegedScope()
{
    // The reverse order, since setting the group back needs root's user id.
    if (dropped_) {
        (void)::seteuid(0);
        (void)::setegid(0);
    }
}

}  // namespace zr::test
