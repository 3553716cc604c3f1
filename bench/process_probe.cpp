/*
 * Starts child programs with fork and execv and measures them from the parent: wall time on a
 * steady clock, CPU time and peak memory from what wait4 reports on reaping. RunProcess and
 * RunTogether go straight from Start to Finish, which reaps the child and so may run only once per
 * pid. RunSampled polls /proc from a second thread in between and holds back the reaping until
 * that thread has stopped. A failed execv shows as exit status 127, not as an exception.
 */
#include "process_probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zr::bench {

namespace {

pid_t Start(const std::vector<std::string>& argv)
{
    // These pointers borrow argv's strings, and execv needs the closing null. It searches no PATH,
    // so argv[0] must be a path.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    return pid;
}

// Reaps pid; ended: when it ended, if the caller has waited for that already.
ProcessRun Finish(pid_t pid, std::chrono::steady_clock::time_point start,
                  std::optional<std::chrono::steady_clock::time_point> ended = std::nullopt)
{
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4 failed");
    ProcessRun run;
    run.wall = (ended ? *ended : std::chrono::steady_clock::now()) - start;
    run.maxRssKiB = usage.ru_maxrss;
    const auto tv = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    run.cpu = tv(usage.ru_utime) + tv(usage.ru_stime);
    // A child killed by signal 9 gives 128 + 9 = 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Resident KiB of pid's mappings, those of files under one of apart left out; -1 when it has none to read.
long OwnResidentKiB(pid_t pid, const std::vector<std::string>& apart)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    if (!smaps)
        return -1;
    long total = 0;
    // skip carries over from a mapping's first line to its Rss line further down.
    bool skip = false, any = false;
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.starts_with("Rss:")) {
            any = true;
            if (!skip)
                total += std::stol(line.substr(4));
            continue;
        }
        // A mapping's first line is "start-end perms offset dev inode [path]"; the others are "Name: value".
        const auto dash = line.find('-');
        // "Anonymous:" also begins with a hex digit, so a dash before the first space is required
        // too.
        if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || dash == std::string::npos ||
            line.find(' ') < dash)
            continue;
        const auto slash = line.find('/');
        const std::string path = slash == std::string::npos ? std::string() : line.substr(slash);
        // The added slash keeps folder "/a/b" from matching "/a/bc/file". A mapping without a path
        // is counted.
        skip = std::any_of(apart.begin(), apart.end(),
                           [&](const std::string& folder) { return path.starts_with(folder + "/"); });
    }
    return any ? total : -1;
}

}  // namespace

ProcessRun RunSampled(const std::vector<std::string>& argv, const std::vector<std::string>& apart)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start(argv);
    std::atomic<bool> ended{false};
    long peak = -1;
    // Until the child has run exec, its memory is a copy of this process's.
    const std::filesystem::path program = std::filesystem::canonical(argv.at(0));
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    std::thread sampler([&] {
        bool started = false;
        while (!ended.load()) {
            std::error_code error;
            // With the error code, a failed read gives an empty path instead of an exception that
            // would end the program from this thread.
            started = started || std::filesystem::read_symlink(exe, error) == program;
            if (started)
                peak = std::max(peak, OwnResidentKiB(pid, apart));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Waited for without reaping, so that the sampler never reads another process of the same pid.
    siginfo_t info{};
    const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    // Taken before the join, so the sampler's last sleep of 10 ms does not count as wall time.
    const auto at = std::chrono::steady_clock::now();
    ended = true;
    sampler.join();
    if (waited < 0)
        throw std::runtime_error("waitid failed");
    // The join makes peak safe to read without a lock; it stays -1 if no sample succeeded.
    ProcessRun run = Finish(pid, start, at);
    run.peakOwnKiB = peak;
    return run;
}

ProcessRun RunProcess(const std::vector<std::string>& argv)
{
    const auto start = std::chrono::steady_clock::now();
    return Finish(Start(argv), start);
}

std::vector<ProcessRun> RunTogether(const std::vector<std::vector<std::string>>& argvs)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const auto& argv : argvs)
        pids.push_back(Start(argv));
    std::vector<ProcessRun> runs;
    // If the first child takes 2 s and the second 1 s, both show about 2 s.
    for (const pid_t pid : pids)
        runs.push_back(Finish(pid, start));
    return runs;
}

}  // namespace zr::bench
