#pragma once

#include <chrono>

namespace zr {

// Time as the program sees it. The simulated cart's erase timer, its full-speed
// link model and the one-second pause of Erase all run on one Clock, so a test
// can drive all of them with a ManualClock and no real waiting.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    virtual Duration Now() const = 0;
    virtual void SleepFor(Duration d) = 0;
};

class SteadyClock final : public Clock {
public:
    Duration Now() const override;
    void SleepFor(Duration d) override;
};

// Never sleeps: SleepFor moves the time on at once.
class ManualClock final : public Clock {
public:
    Duration Now() const override { return now_; }
    void SleepFor(Duration d) override { now_ += d; }
    void Advance(Duration d) { now_ += d; }

private:
    Duration now_{0};
};

// The process's real clock.
Clock& SystemClock();

}  // namespace zr
