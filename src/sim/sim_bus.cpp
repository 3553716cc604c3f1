#include "sim/sim_bus.h"

#include <algorithm>

#include "link/protocol.h"

namespace zr::sim {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kFrame = 1ms;
constexpr std::size_t kPacketsPerFrame = 19;

std::size_t Packets(std::size_t bytes) { return std::max<std::size_t>(1, (bytes + PacketSize - 1) / PacketSize); }

std::size_t Frames(std::size_t packets) { return (packets + kPacketsPerFrame - 1) / kPacketsPerFrame; }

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

void Bus::Pace(std::size_t bytes, Submit submit)
{
    // Full-speed bulk: a transfer takes whole 1 ms frames, 19 packets of 64
    // bytes each at most; one queued behind another first fills the frame
    // that one ended in.
    std::size_t packets = Packets(bytes);
    const bool follows = submit == Submit::Queued && lastFramePackets_ > 0;
    std::size_t frames = 0;
    if (follows && packets <= kPacketsPerFrame - lastFramePackets_) {
        lastFramePackets_ += packets;
    } else {
        if (follows)
            packets -= kPacketsPerFrame - lastFramePackets_;
        frames = Frames(packets);
        lastFramePackets_ = packets - (frames - 1) * kPacketsPerFrame;
    }
    const Clock::Duration t = kFrame * static_cast<long long>(frames);
    modelled_ += t;
    if (timing_ != Timing::FullSpeed)
        return;
    const Clock::Duration now = clock_.Now();
    Clock::Duration start;
    if (follows && paced_) {
        // Already waiting on the bus when the one before it ended.
        start = deadline_;
    } else {
        // A host that comes back within a frame of the previous transfer goes
        // on in the next free frame, so back-to-back calls take their frames
        // alone (3 ms a block) and a sleep that woke late, the emulation's own
        // lateness, costs the host nothing. After a longer pause a transfer
        // waits for the next frame boundary.
        start = paced_ && now - returnedAt_ < kFrame ? deadline_ : ((now + kFrame - Clock::Duration(1)) / kFrame) * kFrame;
    }
    deadline_ = start + t;
    if (deadline_ > now)
        clock_.SleepFor(deadline_ - now);
    returnedAt_ = clock_.Now();
    paced_ = true;
}

}  // namespace zr::sim
