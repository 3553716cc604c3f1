#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zr::bench {

struct ProcessRun {
    std::chrono::nanoseconds wall{0};
    std::chrono::nanoseconds cpu{0};  // user and system, every thread
    long maxRssKiB = 0;
    int exitStatus = -1;
};

// Runs argv[0] with its arguments (stdout and stderr to /dev/null) and
// measures its wall time, CPU time and peak resident memory.
ProcessRun RunProcess(const std::vector<std::string>& argv);
// Runs them all at once, each as RunProcess does. Each wall time runs from the
// common start to that process's reaping (they are reaped in turn), so the
// largest is the group's.
std::vector<ProcessRun> RunTogether(const std::vector<std::vector<std::string>>& argvs);

}  // namespace zr::bench
