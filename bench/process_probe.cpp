/*
 * Forks and execs a command with its output discarded, then reaps it with wait4, which gives the
 * exit status and that child's own resource usage in one call. The clock is read before the fork,
 * so wall time includes process start-up. A group shares one reading and is started in full before
 * the first reaping, so its members overlap.
 */
#include "process_probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace zr::bench {

namespace {

pid_t Start(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, which exit would run and flush a second time.
        _exit(127);
    }
    return pid;
}

ProcessRun Finish(pid_t pid, std::chrono::steady_clock::time_point start)
{
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4 failed");
    ProcessRun run;
    run.wall = std::chrono::steady_clock::now() - start;
    run.maxRssKiB = usage.ru_maxrss;
    const auto tv = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    run.cpu = tv(usage.ru_utime) + tv(usage.ru_stime);
    // A signal death maps above 128, as shells do: signal 9 gives 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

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
    for (const pid_t pid : pids)
        runs.push_back(Finish(pid, start));
    return runs;
}

}  // namespace zr::bench
