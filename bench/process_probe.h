#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zr::bench {

struct ProcessRun {
    std::chrono::nanoseconds wall{0};
    std::chrono::nanoseconds cpu{0};  // user and system, every thread
    long maxRssKiB = 0;
    // With RunSampled: the largest resident memory seen, leaving out the
    // pages of files mapped from the folders it was given. -1 otherwise.
    long peakOwnKiB = -1;
    int exitStatus = -1;
};

// Runs argv[0] with its arguments (stdout and stderr to /dev/null) and
// measures its wall time, CPU time and peak resident memory.
ProcessRun RunProcess(const std::vector<std::string>& argv);
// Runs them all at once, each as RunProcess does. Each wall time runs from the
// common start to that process's reaping (they are reaped in turn), so the
// largest is the group's.
// As RunProcess, and meanwhile reads the process's memory map every few
// milliseconds for peakOwnKiB: what it keeps resident apart from the files it
// maps from under one of `apart` (a simulated cart's memories are the cart's,
// not the host's).
ProcessRun RunSampled(const std::vector<std::string>& argv, const std::vector<std::string>& apart);
std::vector<ProcessRun> RunTogether(const std::vector<std::vector<std::string>>& argvs);

}  // namespace zr::bench
