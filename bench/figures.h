#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "link/protocol.h"

namespace zr::bench {

inline constexpr std::size_t kRomSpanBlocks = kRomSize / BlockSize;

// What a target bounds: the value, the time per block, the ratio to the
// floor (both as time per block where the figure has one, else values), or
// the value's excess over the floor's (percentage points for a CPU share).
enum class Bound { Value, PerBlock, Ratio, OverFloor };

// One row of the results: printed as a tab-separated line that bench/run
// gathers into its table and JSON file. perBlockUs, linkPct and target are < 0
// where they do not apply. floor names the row this one is measured against
// (a floor program's row, or for the window the command line's), "" when none.
struct Figure {
    std::string name;
    double value = 0;
    std::string unit;
    double perBlockUs = -1;
    double linkPct = -1;
    double target = -1;
    Bound bound = Bound::Value;
    std::string floor = {};
};

inline const char* BoundName(Bound b)
{
    switch (b) {
    case Bound::PerBlock: return "per_block_us";
    case Bound::Ratio: return "ratio";
    case Bound::OverFloor: return "over_floor";
    default: return "value";
    }
}

inline void Emit(const Figure& f)
{
    std::printf("%s\t%.6g\t%s\t%.6g\t%.6g\t%.6g\t%s\t%s\n", f.name.c_str(), f.value, f.unit.c_str(), f.perBlockUs,
                f.linkPct, f.target, BoundName(f.bound), f.floor.empty() ? "-" : f.floor.c_str());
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
                             Clock::Duration modelledLink, std::string floor = {}, double targetRatio = -1)
{
    Figure f;
    f.name = std::move(name);
    f.value = std::chrono::duration<double, std::milli>(host).count();
    f.unit = "ms";
    f.perBlockUs = std::chrono::duration<double, std::micro>(host).count() / static_cast<double>(blocks);
    f.linkPct = 100.0 * std::chrono::duration<double>(host).count() / std::chrono::duration<double>(modelledLink).count();
    f.floor = std::move(floor);
    f.target = targetRatio;
    f.bound = Bound::Ratio;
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
// floor names the floor's paced rows (floor + "-wall", floor + "-cpu"), "" for
// a floor's own; the wall time is bounded by its ratio to the floor's, the CPU
// share by its excess over the floor's.
inline void EmitPaced(const std::string& name, const std::vector<PacedRun>& runs, double wallTarget,
                      double cpuPointsOverFloor, const std::string& floor = {})
{
    std::vector<double> ratios, cpu;
    for (const PacedRun& r : runs) {
        ratios.push_back(std::chrono::duration<double>(r.wall).count() / std::chrono::duration<double>(r.link).count());
        cpu.push_back(100.0 * std::chrono::duration<double>(r.cpu).count() / std::chrono::duration<double>(r.wall).count());
    }
    // The floor's own waits already run late by some tenths of a percent (a
    // sleep wakes late, a process starts), so the wall time is bounded by the
    // floor's: at most wallTarget times it.
    Figure wall{name + "-wall", Median(ratios), "x link"};
    if (!floor.empty()) {
        wall.floor = floor + "-wall";
        wall.target = wallTarget;
        wall.bound = Bound::Ratio;
    }
    Emit(wall);
    Figure load{name + "-cpu", Median(cpu), "% core"};
    if (!floor.empty()) {
        load.floor = floor + "-cpu";
        load.target = cpuPointsOverFloor;
        load.bound = Bound::OverFloor;
    }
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
