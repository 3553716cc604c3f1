#pragma once

#include <chrono>
#include <string>

namespace zr {

// The local time of day in the user's long time format (the locale's %X;
// the front ends take LC_TIME from the environment at start).
std::string LongTimeText();

// "1 min 05 s", "12.3 s": a duration for progress lines.
std::string DurationText(std::chrono::milliseconds d);

}  // namespace zr
