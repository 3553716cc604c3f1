#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QTimer>

#include "core/clock.h"
#include "gui/window_options.h"
#include "ops/operation_frame.h"

class TForm1;

// The operation frame over the window's controls.
//
// Read and Write set the status text and the progress position on every
// block. Every value is kept at once and in order, but it reaches the widgets
// at most once per kPaintInterval (and always the last one when the operation
// ends, or before a dialog or a pause), the bar and the text in one paint.
// The operation runs on this thread, so a paint delays the next transfer: a
// paint that outlasts the gap before the link's next frame costs that frame.
// Four paints a second keep the count moving for the eye and cost the link
// next to nothing.
class WindowFrame final : public zr::OperationFrame {
public:
    static constexpr std::chrono::milliseconds kPaintInterval{250};

    WindowFrame(TForm1& form, zr::Clock& clock, WindowOptions::Pause pause);

    void LogLine(std::string_view line) override;
    void SetControlsBusy() override;
    void SetControlsIdle() override;
    bool CancelRequested() const override { return cancelRequested_; }
    void SetProgressPosition(int position) override;
    void SetProgressColour(std::uint32_t colourRef) override;
    void SetStatusText(std::string_view text) override;
    void ProcessMessages() override;
    void SetTitleLabel(std::string_view title) override;
    zr::MemoryKind GetMemoryKind() const override;
    std::string DumpSizeText() const override;
    std::optional<std::string> ChooseSaveFile(std::string_view defaultName) override;
    std::optional<std::string> ChooseOpenFile() override;
    std::string TimeText() const override;
    void PauseOneSecond() override;

    // BitBtn5Click's one effect. Cancel is enabled only while an operation
    // runs; one pressed as it ends is dropped when the next begins.
    void RequestCancel() { cancelRequested_ = true; }

    // Applies the values not yet shown.
    void Flush();

private:
    void PaintSoon();

    TForm1& form_;
    zr::Clock& clock_;
    WindowOptions::Pause pause_;
    bool cancelRequested_ = false;
    int position_ = 0;
    std::string status_;
    bool positionPending_ = false;
    bool statusPending_ = false;
    std::chrono::steady_clock::time_point lastPaint_{};
    QTimer paintTimer_;
};
