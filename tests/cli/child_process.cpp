/*
 * Runs a program as a child process and collects what it prints. The constructor forks and keeps
 * the reading ends of two pipes; Pump moves what arrives into out_ and err_, and both the waits
 * and Finish are loops around it. A descriptor of -1 marks a closed stream, and a negative status_
 * marks a child not yet reaped, which the destructor then kills and reaps.
 */
#include "cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace zr::test {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                           unsigned long fileSizeLimit)
{
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these four descriptors out of the new program; dup2 clears the flag on
    // its copies, so the output still goes through descriptors 1 and 2.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = folder.string();

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // The folder is entered before execv, so a relative args[0] is looked up from there. The
        // child exits with 126 when the folder cannot be entered, 127 when execv fails.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test runner ignores
        if (fileSizeLimit != 0) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

bool ChildProcess::Pump(int timeoutMs)
{
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0)
        fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0)
        fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0)
        return false;
    // A timeout or an interrupted poll is a round with nothing read; the pipes are still open, so
    // the caller goes on.
    if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0)
        return true;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        // The index does not tell the stream: once stdout is closed, stderr sits in fds[0].
        const bool isOut = fds[i].fd == outFd_;
        if (got > 0) {
            (isOut ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        } else {
            ::close(fds[i].fd);
            (isOut ? outFd_ : errFd_) = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

// stream refers to out_ or err_ itself, so what Pump appends is seen by the next find.
bool ChildProcess::WaitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (stream.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end || !Pump(50))
            return stream.find(text) != std::string::npos;
    }
    return true;
}

bool ChildProcess::WaitForStdout(const std::string& text, std::chrono::milliseconds limit)
{
    return WaitFor(out_, text, limit);
}

bool ChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds limit)
{
    return WaitFor(err_, text, limit);
}

void ChildProcess::CloseStdout()
{
    if (outFd_ >= 0)
        ::close(outFd_);
    outFd_ = -1;
}

void ChildProcess::Signal(int signalNumber)
{
    ::kill(pid_, signalNumber);
}

int ChildProcess::Finish()
{
    // Both pipes are drained before waitpid: a child blocked on a full pipe would not exit, and
    // the wait would not end.
    while (Pump(100)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // An exit status of 2 stays 2; a child ended by SIGINT (2) gives 130.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

ProcessRun RunProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                      unsigned long fileSizeLimit)
{
    ChildProcess child(args, folder, fileSizeLimit);
    const int status = child.Finish();
    return {status, child.Out(), child.Err()};
}

}  // namespace zr::test
