#pragma once

#include <functional>

#include "ops/operation_result.h"

// What a window is built with beyond its port and services; the defaults are
// zrcart-gui's own.
struct WindowOptions {
    // How Erase's one-second pause passes: a second of real time with the
    // window painting through it, or the clock's own SleepFor alone (a
    // ManualClock moves on at once, for the simulated cart too).
    enum class Pause { PaintingRealTime, OnTheClock };
    Pause pause = Pause::PaintingRealTime;
    // Told how each operation ended, once the window is idle again; unset:
    // no one is told (the window itself looks only at its log).
    std::function<void(const zr::OperationResult&)> operationEnded;
};
