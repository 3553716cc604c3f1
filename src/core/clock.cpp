/*
 * Takes time from the steady clock, so setting the system's time of day does not disturb measured
 * spans.
 */
#include "core/clock.h"

#include <thread>

namespace zr {

Clock::Duration SteadyClock::Now() const
{
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::SleepFor(Duration d)
{
    if (d > Duration::zero())
        std::this_thread::sleep_for(d);
}

Clock& SystemClock()
{
    // Made on the first call.
    static SteadyClock clock;
    return clock;
}

}  // namespace zr
