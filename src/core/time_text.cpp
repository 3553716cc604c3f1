/*
 * Words the time of day and durations for display, cutting durations down to the unit shown
 * instead of rounding.
 */
#include "core/time_text.h"

#include <cstdio>
#include <ctime>

#include "platform/time_of_day.h"

namespace zr {

std::string LongTimeText()
{
    return platform::LongTimeText(std::time(nullptr));
}

std::string DurationText(std::chrono::milliseconds d)
{
    const long long ms = d.count() < 0 ? 0 : d.count();
    char text[32];
    // 59,999 ms gives "59.9 s" and 65,000 ms gives "1 min 05 s".
    if (ms < 60'000)
        std::snprintf(text, sizeof text, "%lld.%lld s", ms / 1000, (ms % 1000) / 100);
    else
        std::snprintf(text, sizeof text, "%lld min %02lld s", ms / 60'000, (ms / 1000) % 60);
    return text;
}

}  // namespace zr
