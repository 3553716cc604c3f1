/*
 * Feeds an operation fixed answers from the constructor: the memory kind, the size text and one
 * path that serves both saving and opening. The display calls do nothing and a cancel is never
 * reported, so nothing here cuts a run short.
 */
#pragma once

#include <optional>
#include <string>

#include "core/clock.h"
#include "ops/operation_frame.h"

namespace zr::bench {

// A frame that answers every question at once and keeps nothing, so that an
// operation run through it costs only the operation and the link.
class QuietFrame final : public OperationFrame {
public:
    QuietFrame(MemoryKind kind, std::string sizeText, std::string file, Clock& clock)
        : kind_(kind), sizeText_(std::move(sizeText)), file_(std::move(file)), clock_(clock)
    {
    }

    // Copies the text, since the view need not outlive the call; each line replaces the one
    // before.
    void LogLine(std::string_view line) override { lastLog_ = line; }
    void SetControlsBusy() override {}
    void SetControlsIdle() override {}
    bool CancelRequested() const override { return false; }
    void ClearCancel() override {}
    void SetProgressPosition(int) override {}
    void SetProgressColour(std::uint32_t) override {}
    void SetStatusText(std::string_view) override {}
    void ProcessMessages() override {}
    void SetTitleLabel(std::string_view) override {}
    MemoryKind GetMemoryKind() const override { return kind_; }
    std::string DumpSizeText() const override { return sizeText_; }
    std::optional<std::string> ChooseSaveFile(std::string_view) override { return file_; }
    std::optional<std::string> ChooseOpenFile() override { return file_; }
    std::string TimeText() const override { return "00:00:00"; }
    // The wait goes through the caller's clock, so that clock decides how the second passes.
    void PauseOneSecond() override { clock_.SleepFor(std::chrono::seconds(1)); }

    const std::string& LastLog() const { return lastLog_; }

private:
    MemoryKind kind_;
    std::string sizeText_;
    std::string file_;
    // Held by reference, so the clock must outlive the frame.
    Clock& clock_;
    std::string lastLog_;
};

}  // namespace zr::bench
