/*
 * Splits a stream of progress reports into phases and shows them as a bar, plain lines or JSON
 * lines. OnProgress opens a phase when the kind changes or a transfer falls back to 0, then passes
 * the numbers to the form the mode asks for. running_ holds the current phase's start and last
 * numbers; EndPhase takes it away and writes the closing line. A caller ends the last phase
 * itself, as no later report would.
 */
#include "cli/terminal/progress_modes.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/time_text.h"

namespace zr {
namespace {

// In these phases done counts seconds, not bytes, so they have no rate and no percentage.
bool IsWait(Phase phase) { return phase == Phase::EraseWait || phase == Phase::BlankCheck; }

double Seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

std::string Rate(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    return text;
}

}  // namespace

// The later members read settings_, not the parameter it was moved from, so settings_ must stay
// declared first. err and clock must not be null. Where the bar is not wanted it is built
// disabled, and calls to it then do nothing.
ProgressReporter::ProgressReporter(Settings settings)
    : settings_(std::move(settings)),
      plain_(settings_.mode == ProgressMode::Always && !settings_.errIsTerminal),
      bar_(*settings_.err, *settings_.clock,
           settings_.errIsTerminal && (settings_.mode == ProgressMode::Auto || settings_.mode == ProgressMode::Always),
           settings_.columns)
{
}

std::string ProgressReporter::Name(Phase phase) const
{
    switch (phase) {
    case Phase::Transfer: return settings_.transferName;
    case Phase::Verify: return "verify";
    case Phase::EraseWait: return "erase";
    case Phase::BlankCheck: return "blank-check";
    default: return "progress";
    }
}

// A phase still running is closed as stopped, with the numbers it last reported. lastShown starts
// at now, so the first plain line comes a full interval later.
void ProgressReporter::Begin(Phase phase, Clock::Duration now)
{
    if (running_)
        EndPhase(false);
    running_ = Running{phase, now, now};
    bar_.Restart();
}

void ProgressReporter::OnProgress(Phase phase, std::int64_t done, std::int64_t total)
{
    const auto now = settings_.clock->Now();
    // A transfer that starts again from 0 (a verify after a write) is a new phase too.
    if (!running_ || running_->phase != phase || (done == 0 && running_->done > 0 && !IsWait(phase)))
        Begin(phase, now);
    Running& running = *running_;
    // True until a report brings a number other than 0, so that the first JSON line does not wait
    // for the interval.
    const bool first = running.done == 0 && running.total == 0;
    running.done = done;
    running.total = total;

    switch (settings_.mode) {
    case ProgressMode::Json:
        // Wait reports are written however close together they come; those of a transfer are held
        // to the redraw interval.
        if (first || now - running.lastShown >= ProgressLine::kRedrawInterval || IsWait(phase)) {
            running.lastShown = now;
            ShowJson(running, now, false);
        }
        return;
    case ProgressMode::Always:
        if (plain_) {
            // A phase shorter than the interval writes no line here, and shows just its closing
            // one.
            if (now - running.lastShown >= kPlainInterval) {
                running.lastShown = now;
                ShowPlain(running, now);
            }
            return;
        }
        break;
    default:
        break;
    }
    // Waits use Show, since Transfer would print their seconds as bytes.
    if (IsWait(phase)) {
        if (phase == Phase::EraseWait)
            bar_.Show("erasing: " + std::to_string(done) + " / " + std::to_string(total) + " s waited");
        else
            bar_.Show("waiting for the erase to finish (" + std::to_string(done) + " s)");
    } else {
        bar_.Transfer(done, total);
    }
}

void ProgressReporter::ShowPlain(const Running& running, Clock::Duration now)
{
    std::string text = Name(running.phase) + ": ";
    if (running.phase == Phase::EraseWait)
        text += std::to_string(running.done) + " / " + std::to_string(running.total) + " s waited";
    else if (running.phase == Phase::BlankCheck)
        text += "waiting for the erase to finish (" + std::to_string(running.done) + " s)";
    else
        text += TransferProgressText(running.done, running.total, now - running.start);
    *settings_.err << text << '\n';
    settings_.err->flush();
}

// Writes one object per line. ended is true on the closing line alone; if the phase was stopped,
// its count stays at the last report.
void ProgressReporter::ShowJson(const Running& running, Clock::Duration now, bool ended)
{
    nlohmann::ordered_json line;
    line["phase"] = Name(running.phase);
    const double elapsed = Seconds(now - running.start);
    if (IsWait(running.phase)) {
        line["seconds"] = running.done;
        // The blank check has no known length, so its total is null. The explicit JSON type lets
        // both arms of the choice convert to one type.
        line["total"] = running.phase == Phase::EraseWait ? nlohmann::ordered_json(running.total) : nullptr;
    } else {
        line["bytes"] = running.done;
        line["total"] = running.total;
        // No rate, and so no time left, before some time has passed and some bytes have moved.
        if (elapsed >= 0.05 && running.done > 0) {
            // 1048576 of 4194304 bytes in 4 s give a rate of 262144 bytes per second and an eta of
            // 12 s.
            const double rate = static_cast<double>(running.done) / elapsed;
            line["rate"] = rate;
            line["eta"] = running.total > running.done ? static_cast<double>(running.total - running.done) / rate : 0.0;
        } else {
            line["rate"] = nullptr;
            line["eta"] = nullptr;
        }
    }
    line["elapsed"] = elapsed;
    line["ended"] = ended;
    *settings_.err << line.dump() << '\n';
    settings_.err->flush();
}

// Builds the closing line from the whole phase, so the rate is its average. The rate is left out
// for waits, and where too little time or no bytes would make it meaningless.
std::string ProgressReporter::Summary(const Running& running, Clock::Duration now) const
{
    const Clock::Duration took = now - running.start;
    const std::string time = DurationText(std::chrono::duration_cast<std::chrono::milliseconds>(took));
    std::string text = Name(running.phase) + ": ";
    if (IsWait(running.phase))
        return text + std::to_string(running.done) + " s waited in " + time;
    text += std::to_string(running.done) + " bytes in " + time;
    if (Seconds(took) >= 0.05 && running.done > 0)
        text += ", " + Rate(static_cast<double>(running.done) / Seconds(took));
    return text;
}

void ProgressReporter::EndPhase(bool complete)
{
    if (!running_)
        return;
    // Copied and reset first, so a second call finds nothing running and returns without another
    // closing line.
    Running running = *running_;
    running_.reset();
    const auto now = settings_.clock->Now();
    // The last report came before the last block: a phase that ran to its end moved them all.
    if (complete && running.total > 0)
        running.done = running.total;
    // The bar goes before the closing line is written, which would otherwise start behind its
    // text.
    bar_.Clear();
    if (settings_.mode == ProgressMode::Json) {
        ShowJson(running, now, true);
    } else if (plain_ || settings_.verbose) {
        *settings_.err << Summary(running, now) << '\n';
        settings_.err->flush();
    }
}

}  // namespace zr
