#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"

namespace zr::bench {

inline constexpr std::size_t kRomSpanBlocks = 4096;  // 8 MiB in 2048-byte blocks

// One row of the results: printed as a tab-separated line that bench/run
// gathers into its table and JSON file. perBlockUs and linkPct are < 0 where
// they do not apply.
struct Figure {
    std::string name;
    double value = 0;
    std::string unit;
    double perBlockUs = -1;
    double linkPct = -1;
};

inline void Emit(const Figure& f)
{
    std::printf("%s\t%.6g\t%s\t%.6g\t%.6g\n", f.name.c_str(), f.value, f.unit.c_str(), f.perBlockUs, f.linkPct);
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
                             Clock::Duration modelledLink)
{
    Figure f;
    f.name = std::move(name);
    f.value = std::chrono::duration<double, std::milli>(host).count();
    f.unit = "ms";
    f.perBlockUs = std::chrono::duration<double, std::micro>(host).count() / static_cast<double>(blocks);
    f.linkPct = 100.0 * std::chrono::duration<double>(host).count() / std::chrono::duration<double>(modelledLink).count();
    return f;
}

}  // namespace zr::bench
