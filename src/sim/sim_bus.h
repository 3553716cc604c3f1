#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/clock.h"

namespace zr::sim {

enum class Timing {
    None,       // instant
    FullSpeed,  // USB 1.1 full speed: 1 ms frames, at most 19 packets of 64 bytes per frame
};

std::optional<Timing> ParseTiming(std::string_view text);  // "none" | "fullspeed"

// How a transfer reaches the bus: as the host's next call once the one
// before has returned, or submitted together with the one before it, so that
// it is already waiting when that one ends.
enum class Submit {
    AfterReturn,
    Queued,
};

// The pace of the cart's USB side: every transfer counts its full-speed link
// time, and under Timing::FullSpeed the call also takes that long on the clock.
class Bus {
public:
    Bus(Timing timing, Clock& clock);

    // One transfer of this many bytes, at the end of the call that moves them.
    // A queued transfer goes on in the packets left free in the last frame
    // of the one before it, and takes further frames only for the rest.
    void Pace(std::size_t bytes, Submit submit = Submit::AfterReturn);
    // The modelled full-speed link time of all transfers so far, whatever the timing.
    Clock::Duration ModelledTime() const { return modelled_; }

private:
    Timing timing_;
    Clock& clock_;
    Clock::Duration modelled_{};
    Clock::Duration deadline_{};    // where the last paced transfer ended
    Clock::Duration returnedAt_{};  // when its call returned
    bool paced_ = false;
    std::size_t lastFramePackets_ = 0;  // packets the last transfer put in its last frame, 0 before any
};

}  // namespace zr::sim
