#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"

namespace zr::bench {

inline constexpr std::size_t kRomSpanBlocks = 4096;  // 8 MiB in 2048-byte blocks

// One row of the results: printed as a tab-separated line that bench/run
// gathers into its table and JSON file. perBlockUs, linkPct and target are < 0
// where they do not apply. A target is an upper bound on the value, or on the
// time per block where targetPerBlock is set.
struct Figure {
    std::string name;
    double value = 0;
    std::string unit;
    double perBlockUs = -1;
    double linkPct = -1;
    double target = -1;
    bool targetPerBlock = false;
};

inline void Emit(const Figure& f)
{
    std::printf("%s\t%.6g\t%s\t%.6g\t%.6g\t%.6g\t%s\n", f.name.c_str(), f.value, f.unit.c_str(), f.perBlockUs,
                f.linkPct, f.target, f.targetPerBlock ? "per_block_us" : "value");
    std::fflush(stdout);
}

template <typename T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure for a transfer run: host time of `blocks` blocks beside the
// modelled full-speed link time of the same traffic.
inline Figure TransferFigure(std::string name, std::chrono::nanoseconds host, std::size_t blocks,
                             Clock::Duration modelledLink, double targetPerBlockUs = -1)
{
    Figure f;
    f.name = std::move(name);
    f.value = std::chrono::duration<double, std::milli>(host).count();
    f.unit = "ms";
    f.perBlockUs = std::chrono::duration<double, std::micro>(host).count() / static_cast<double>(blocks);
    f.linkPct = 100.0 * std::chrono::duration<double>(host).count() / std::chrono::duration<double>(modelledLink).count();
    f.target = targetPerBlockUs;
    f.targetPerBlock = targetPerBlockUs >= 0;
    return f;
}

// A run at the link's own pace: wall time, the modelled link time of its
// traffic, and the CPU time it took (user and system, every thread).
struct PacedRun {
    std::chrono::nanoseconds wall{0};
    Clock::Duration link{0};
    std::chrono::nanoseconds cpu{0};
};

// The two figures of paced runs: median wall time as a multiple of the link
// time, and median CPU time per second of wall time, in percent of one core.
inline void EmitPaced(const std::string& name, const std::vector<PacedRun>& runs, double wallTarget, double cpuTarget)
{
    std::vector<double> ratios, cpu;
    for (const PacedRun& r : runs) {
        ratios.push_back(std::chrono::duration<double>(r.wall).count() / std::chrono::duration<double>(r.link).count());
        cpu.push_back(100.0 * std::chrono::duration<double>(r.cpu).count() / std::chrono::duration<double>(r.wall).count());
    }
    Figure wall{name + "-wall", Median(ratios), "x link"};
    wall.target = wallTarget;
    Emit(wall);
    Figure load{name + "-cpu", Median(cpu), "% core"};
    load.target = cpuTarget;
    Emit(load);
}

// CPU time of this process so far, every thread, user and system.
inline std::chrono::nanoseconds ProcessCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto tv = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

}  // namespace zr::bench
