#include "sim/sim_bus.h"

#include <algorithm>

#include "link/protocol.h"

namespace zr::sim {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kFrame = 1ms;
constexpr std::size_t kPacketsPerFrame = 19;

// Full-speed bulk: a transfer takes whole 1 ms frames, 19 packets of 64 bytes each at most.
Clock::Duration FullSpeedTime(std::size_t bytes)
{
    const std::size_t packets = std::max<std::size_t>(1, (bytes + PacketSize - 1) / PacketSize);
    const std::size_t frames = (packets + kPacketsPerFrame - 1) / kPacketsPerFrame;
    return kFrame * static_cast<long long>(frames);
}

}  // namespace

std::optional<Timing> ParseTiming(std::string_view text)
{
    if (text == "none")
        return Timing::None;
    if (text == "fullspeed")
        return Timing::FullSpeed;
    return std::nullopt;
}

Bus::Bus(Timing timing, Clock& clock) : timing_(timing), clock_(clock) {}

void Bus::Pace(std::size_t bytes)
{
    const Clock::Duration t = FullSpeedTime(bytes);
    modelled_ += t;
    if (timing_ != Timing::FullSpeed)
        return;
    const Clock::Duration now = clock_.Now();
    // A host that comes back within a frame of the previous transfer goes on
    // in the next free frame, so back-to-back transfers take their frames
    // alone (3 ms a block) and a sleep that woke late, the emulation's own
    // lateness, costs the host nothing. After a longer pause a transfer
    // waits for the next frame boundary.
    const Clock::Duration start =
        paced_ && now - returnedAt_ < kFrame ? deadline_ : ((now + kFrame - Clock::Duration(1)) / kFrame) * kFrame;
    deadline_ = start + t;
    if (deadline_ > now)
        clock_.SleepFor(deadline_ - now);
    returnedAt_ = clock_.Now();
    paced_ = true;
}

}  // namespace zr::sim
