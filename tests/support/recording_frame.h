#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "ops/operation_frame.h"
#include "ops/operation_result.h"

namespace zr::test {

// One call an operation made on its frame.
struct FrameEvent {
    enum class Kind {
        Busy,
        Idle,
        Position,    // number = the position
        Colour,      // number = the colour reference
        Status,      // text
        Progress,    // text = the phase, number = done, total = the bound
        Pump,        // number = which pump, from 0
        Log,         // text
        Title,       // text
        SaveDialog,  // text = the default name offered
        OpenDialog,
        Pause,       // number = which pause, from 0
    };
    Kind kind;
    std::string text;
    std::int64_t number = 0;
    std::int64_t total = 0;
};

std::string ToString(const FrameEvent& event);

// An OperationFrame that records every call in order and answers the dialogs
// and the window's inputs from its public settings. Handed to an operation as
// its progress listener too, it records the progress in the same order.
class RecordingFrame final : public OperationFrame, public ProgressListener {
public:
    using Kind = FrameEvent::Kind;

    // PauseOneSecond moves clock on by a second (the clock the simulated cart
    // also runs on); without a clock a pause is only recorded.
    explicit RecordingFrame(ManualClock* clock = nullptr) : clock_(clock) {}

    // --- scripted answers ---
    MemoryKind memoryKind = MemoryKind::Rom;
    std::string sizeText = "2097152";
    std::optional<std::string> saveAnswer;  // nullopt: the save dialog is cancelled
    std::optional<std::string> openAnswer;  // nullopt: the open dialog is closed
    std::string timeText = "12:34:56";

    // Runs hook inside the k-th ProcessMessages (from 0), as a click served
    // there would run.
    void OnPump(std::int64_t k, std::function<void()> hook) { pumpHooks_[k] = std::move(hook); }
    // Runs hook inside every ProcessMessages, with the pump's number.
    void OnEveryPump(std::function<void(std::int64_t)> hook) { everyPump_ = std::move(hook); }
    // The Cancel button (or a Ctrl-C): it stays pressed, also into the next operation.
    void PressCancel() { cancel_ = true; }
    // Records nothing more for these kinds (keeps big dumps cheap to record).
    void Ignore(Kind kind) { ignored_.push_back(kind); }

    // --- what was recorded ---
    const std::vector<FrameEvent>& Events() const { return events_; }
    std::vector<FrameEvent> Events(Kind kind) const;
    std::vector<std::string> Texts(Kind kind) const;
    std::vector<std::string> Log() const { return Texts(Kind::Log); }
    std::vector<std::string> StatusTexts() const { return Texts(Kind::Status); }
    std::vector<std::string> Titles() const { return Texts(Kind::Title); }
    std::vector<int> Positions() const;
    std::vector<std::uint32_t> Colours() const;
    std::size_t Count(Kind kind) const;
    std::int64_t Pumps() const { return pumps_; }
    std::int64_t Pauses() const { return pauses_; }
    // Whether the frame was made busy once and ended idle, with nothing after.
    bool EndedIdle() const;
    bool Busy() const { return busy_; }
    // The whole record, one event a line, for failure messages.
    std::string Dump() const;
    void ClearEvents() { events_.clear(); }

    // --- OperationFrame ---
    void LogLine(std::string_view line) override { Record(Kind::Log, std::string(line)); }
    void SetControlsBusy() override;
    void SetControlsIdle() override;
    bool CancelRequested() const override { return cancel_; }
    void SetProgressPosition(int position) override { Record(Kind::Position, {}, position); }
    void SetProgressColour(std::uint32_t colourRef) override { Record(Kind::Colour, {}, colourRef); }
    void SetStatusText(std::string_view text) override { Record(Kind::Status, std::string(text)); }
    void ProcessMessages() override;
    void SetTitleLabel(std::string_view title) override { Record(Kind::Title, std::string(title)); }
    MemoryKind GetMemoryKind() const override { return memoryKind; }
    std::string DumpSizeText() const override { return sizeText; }
    std::optional<std::string> ChooseSaveFile(std::string_view defaultName) override;
    std::optional<std::string> ChooseOpenFile() override;
    std::string TimeText() const override { return timeText; }
    void PauseOneSecond() override;

    // --- ProgressListener ---
    void OnProgress(Phase phase, std::int64_t done, std::int64_t total) override;

private:
    void Record(Kind kind, std::string text = {}, std::int64_t number = 0, std::int64_t total = 0);

    ManualClock* clock_;
    std::vector<FrameEvent> events_;
    std::vector<Kind> ignored_;
    std::map<std::int64_t, std::function<void()>> pumpHooks_;
    std::function<void(std::int64_t)> everyPump_;
    std::int64_t pumps_ = 0, pauses_ = 0;
    bool cancel_ = false;
    bool busy_ = false;
};

}  // namespace zr::test
