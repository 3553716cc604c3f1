#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/output_options.h"
#include "cli/terminal/progress_line.h"
#include "core/clock.h"
#include "ops/operation_result.h"

namespace zr {

// Shows the progress of a transfer, an erase's wait or a verify on stderr as
// --progress asks: the bar on a terminal; off one (always) a plain line every
// kPlainInterval and one when the phase ends; or (json) one JSON object per
// line. With verbose, each phase ends with its time and rate.
class ProgressReporter {
public:
    static constexpr std::chrono::seconds kPlainInterval{2};

    struct Settings {
        std::ostream* err = nullptr;
        Clock* clock = nullptr;
        ProgressMode mode = ProgressMode::Auto;
        bool errIsTerminal = false;
        bool verbose = false;
        std::function<int()> columns = {};
        std::string transferName = "transfer";  // "read" or "write": the transfer's name in the lines
    };

    explicit ProgressReporter(Settings settings);

    // A verify pass is a transfer named "verify".
    void OnProgress(Phase phase, std::int64_t done, std::int64_t total);
    // The phase now running has ended: complete, or stopped where it was.
    void EndPhase(bool complete);
    // Blanks the bar so that other output starts at column 0.
    void Clear() { bar_.Clear(); }
    bool BarShown() const { return bar_.Enabled(); }
    bool Plain() const { return plain_; }

private:
    struct Running {
        Phase phase;
        Clock::Duration start{};
        Clock::Duration lastShown{};
        std::int64_t done = 0, total = 0;
    };

    std::string Name(Phase phase) const;
    void Begin(Phase phase, Clock::Duration now);
    void ShowPlain(const Running& running, Clock::Duration now);
    void ShowJson(const Running& running, Clock::Duration now, bool ended);
    std::string Summary(const Running& running, Clock::Duration now) const;

    Settings settings_;
    bool plain_;
    ProgressLine bar_;
    std::optional<Running> running_;
};

}  // namespace zr
