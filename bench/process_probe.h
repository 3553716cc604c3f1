#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zr::bench {

struct ProcessRun {
    std::chrono::nanoseconds wall{0};
    long maxRssKiB = 0;
    int exitStatus = -1;
};

// Runs argv[0] with its arguments (stdout and stderr to /dev/null) and
// measures its wall time and peak resident memory.
ProcessRun RunProcess(const std::vector<std::string>& argv);

}  // namespace zr::bench
