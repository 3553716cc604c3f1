/*
 * Turns the calls an operation makes on its frame into one ordered list of events, which the query
 * methods filter and ToString renders for failure messages. Calls go through Record, which drops
 * the kinds a test ignores. The busy flag and the pump and pause counters are kept outside that
 * list, so they stay right for ignored kinds and after the events are cleared. Pumps and pauses
 * also act: they run the test's hooks and move its clock.
 */
#include "support/recording_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zr::test {
namespace {

const char* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Start: return "start";
    case Phase::Connect: return "connect";
    case Phase::Title: return "title";
    case Phase::File: return "file";
    case Phase::Transfer: return "transfer";
    case Phase::EraseWait: return "erase-wait";
    case Phase::BlankCheck: return "blank-check";
    case Phase::Verify: return "verify";
    case Phase::Finished: return "finished";
    }
    // The switch has no default, so a compiler can warn when a Phase is left out; only a value
    // outside the enumerators gets here.
    return "";
}

}  // namespace

std::string ToString(const FrameEvent& event)
{
    using Kind = FrameEvent::Kind;
    char colour[16];
    switch (event.kind) {
    case Kind::Busy: return "busy";
    case Kind::Idle: return "idle";
    case Kind::Position: return "position " + std::to_string(event.number);
    case Kind::Colour:
        // Padded to at least six hex digits: 255 reads 0x0000FF. A full 32-bit value takes eight
        // digits, which still fits the buffer.
        std::snprintf(colour, sizeof colour, "0x%06llX", static_cast<unsigned long long>(event.number));
        return std::string("colour ") + colour;
    case Kind::Status: return "status \"" + event.text + "\"";
    case Kind::Progress:
        return "progress " + event.text + " " + std::to_string(event.number) + "/" + std::to_string(event.total);
    case Kind::Pump: return "pump " + std::to_string(event.number);
    case Kind::Log: return "log \"" + event.text + "\"";
    case Kind::Title: return "title \"" + event.text + "\"";
    case Kind::SaveDialog: return "save-dialog \"" + event.text + "\"";
    case Kind::OpenDialog: return "open-dialog";
    case Kind::Pause: return "pause " + std::to_string(event.number);
    }
    return "?";
}

void RecordingFrame::Record(Kind kind, std::string text, std::int64_t number, std::int64_t total)
{
    if (std::find(ignored_.begin(), ignored_.end(), kind) == ignored_.end())
        events_.push_back(FrameEvent{kind, std::move(text), number, total});
}

std::vector<FrameEvent> RecordingFrame::Events(Kind kind) const
{
    std::vector<FrameEvent> out;
    for (const auto& e : events_)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::vector<std::string> RecordingFrame::Texts(Kind kind) const
{
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.kind == kind)
            out.push_back(e.text);
    return out;
}

std::vector<int> RecordingFrame::Positions() const
{
    std::vector<int> out;
    for (const auto& e : events_)
        if (e.kind == Kind::Position)
            out.push_back(static_cast<int>(e.number));
    return out;
}

std::vector<std::uint32_t> RecordingFrame::Colours() const
{
    std::vector<std::uint32_t> out;
    for (const auto& e : events_)
        if (e.kind == Kind::Colour)
            out.push_back(static_cast<std::uint32_t>(e.number));
    return out;
}

std::size_t RecordingFrame::Count(Kind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [kind](const FrameEvent& e) { return e.kind == kind; }));
}

bool RecordingFrame::EndedIdle() const
{
    // Judged from the recorded events as well as the flag, so it is false once Busy or Idle is
    // ignored or the events are cleared. A second Busy and Idle pair also makes it false.
    return !busy_ && Count(Kind::Busy) == 1 && Count(Kind::Idle) == 1 && !events_.empty() &&
           events_.front().kind == Kind::Busy && events_.back().kind == Kind::Idle;
}

std::string RecordingFrame::Dump() const
{
    std::string out;
    for (const auto& e : events_)
        out += ToString(e) + "\n";
    return out;
}

void RecordingFrame::SetControlsBusy()
{
    busy_ = true;
    Record(Kind::Busy);
}

void RecordingFrame::SetControlsIdle()
{
    busy_ = false;
    Record(Kind::Idle);
}

void RecordingFrame::ProcessMessages()
{
    // The number is taken and the event recorded before a hook runs, so events a hook causes come
    // after their pump, and a nested ProcessMessages gets the next number.
    const std::int64_t k = pumps_++;
    Record(Kind::Pump, {}, k);
    if (everyPump_)
        everyPump_(k);
    // The hook stays in the map but runs at most once, as the counter never returns to k. It
    // follows the every-pump hook, which can therefore still set one for this same pump.
    if (auto it = pumpHooks_.find(k); it != pumpHooks_.end())
        it->second();
}

std::optional<std::string> RecordingFrame::ChooseSaveFile(std::string_view defaultName)
{
    Record(Kind::SaveDialog, std::string(defaultName));
    return saveAnswer;
}

std::optional<std::string> RecordingFrame::ChooseOpenFile()
{
    Record(Kind::OpenDialog);
    return openAnswer;
}

void RecordingFrame::PauseOneSecond()
{
    const std::int64_t k = pauses_++;
    Record(Kind::Pause, {}, k);
    // Three pauses are recorded as 0, 1 and 2 and move the clock on by three seconds in all.
    if (clock_)
        clock_->Advance(std::chrono::seconds(1));
}

void RecordingFrame::OnProgress(Phase phase, std::int64_t done, std::int64_t total)
{
    Record(Kind::Progress, PhaseName(phase), done, total);
}

}  // namespace zr::test
