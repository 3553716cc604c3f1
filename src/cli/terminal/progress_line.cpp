/*
 * Formats a transfer's progress and keeps it on one rewritten terminal line. Transfer limits how
 * often it draws and hands the text to Show, which cuts it to the width and overwrites the earlier
 * line. shownLength_ remembers how much there is to blank, for Show and Clear.
 */
#include "cli/terminal/progress_line.h"

#include <cstdio>
#include <utility>

#include "core/time_text.h"

namespace zr {

std::string TransferProgressText(std::int64_t done, std::int64_t total, Clock::Duration elapsed)
{
    // An empty transfer counts as 100%, which also avoids dividing by zero.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char text[160];
    // Keeps zero out of both divisions below. For 2 MiB of 8 MiB in 10 s the text gives 25%, 204.8
    // KiB/s and 30 s left.
    if (seconds >= 0.05 && done > 0) {
        const double bytesPerSecond = static_cast<double>(done) / seconds;
        const std::int64_t left = total > done ? total - done : 0;
        const auto leftTime =
            std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(left) / bytesPerSecond * 1000.0));
        std::snprintf(text, sizeof text, "%3d%%  %lld / %lld bytes  %.1f KiB/s  %s left", percent,
                      static_cast<long long>(done), static_cast<long long>(total), bytesPerSecond / 1024.0,
                      DurationText(leftTime).c_str());
    } else {
        std::snprintf(text, sizeof text, "%3d%%  %lld / %lld bytes  -- KiB/s  -- left", percent,
                      static_cast<long long>(done), static_cast<long long>(total));
    }
    return text;
}

ProgressLine::ProgressLine(std::ostream& err, Clock& clock, bool enabled, std::function<int()> columns)
    : err_(err), clock_(clock), enabled_(enabled), columns_(std::move(columns))
{
}

void ProgressLine::Transfer(std::int64_t done, std::int64_t total)
{
    if (!enabled_)
        return;
    const auto now = clock_.Now();
    // The first call draws whatever lastDrawn_ holds, and sets the start that the rate is measured
    // from.
    if (!started_) {
        started_ = true;
        start_ = now;
    } else if (now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    Show(TransferProgressText(done, total, now - start_));
}

void ProgressLine::Show(std::string_view text)
{
    if (!enabled_)
        return;
    const int columns = columns_ ? columns_() : 0;
    // Leaves the last column free, at 80 columns 79 bytes at most, so that the cursor does not
    // wrap. A width of 0 or 1 cuts nothing.
    if (columns > 1 && text.size() >= static_cast<std::size_t>(columns))
        text = text.substr(0, static_cast<std::size_t>(columns - 1));
    err_ << '\r' << text;
    // Blank what is left of a longer earlier line.
    if (text.size() < shownLength_)
        err_ << std::string(shownLength_ - text.size(), ' ') << '\r' << text;
    err_.flush();
    // The length after the cut, so later blanking covers just what was drawn.
    shownLength_ = text.size();
}

void ProgressLine::Clear()
{
    if (!enabled_ || shownLength_ == 0)
        return;
    err_ << '\r' << std::string(shownLength_, ' ') << '\r';
    err_.flush();
    shownLength_ = 0;
}

}  // namespace zr
