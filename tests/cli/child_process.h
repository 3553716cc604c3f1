#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zr::test {

// A real zrcart process with its stdout and stderr on pipes.
class ChildProcess {
public:
    // fileSizeLimit: an RLIMIT_FSIZE for the child, in bytes, when not 0.
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                 unsigned long fileSizeLimit = 0);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Collects output until stdout holds text; false if the process ended or the time ran out first.
    bool WaitForStdout(const std::string& text, std::chrono::milliseconds limit);
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds limit);
    void Signal(int signalNumber);
    // Closes the reading end of stdout, as "| head -1" does once it has its line.
    void CloseStdout();
    // Collects the rest of the output and the exit status (128 + n for signal n).
    int Finish();

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    // One round of reading what is there; false once both pipes are closed.
    bool Pump(int timeoutMs);
    bool WaitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

struct ProcessRun {
    int status;
    std::string out;
    std::string err;
};

ProcessRun RunProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                      unsigned long fileSizeLimit = 0);

}  // namespace zr::test
