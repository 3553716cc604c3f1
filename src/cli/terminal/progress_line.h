#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace zr {

// " 45%  3774873 / 8388608 bytes  121.3 KiB/s  38.0 s left". The rate and the
// time left read "--" until some time has passed and some bytes have moved.
std::string TransferProgressText(std::int64_t done, std::int64_t total, Clock::Duration elapsed);

// The one progress line on a terminal's stderr, rewritten in place with \r.
// Transfer() is called per block, so it costs one clock reading unless the
// line is due (the first call, then at most every kRedrawInterval).
class ProgressLine {
public:
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // columns gives the terminal's width, 0 when unknown; the line is cut to
    // fit, since a wrapped line cannot be rewritten in place.
    ProgressLine(std::ostream& err, Clock& clock, bool enabled, std::function<int()> columns = {});

    void Transfer(std::int64_t done, std::int64_t total);
    // Shows text at once in place of the line (when enabled).
    void Show(std::string_view text);
    // Blanks the line so that other output starts at column 0.
    void Clear();
    // A new transfer: its rate and time left are measured from its own start.
    void Restart() { started_ = false; }

    bool Enabled() const { return enabled_; }

private:
    std::ostream& err_;
    Clock& clock_;
    bool enabled_;
    std::function<int()> columns_;
    bool started_ = false;
    Clock::Duration start_{};
    Clock::Duration lastDrawn_{};
    std::size_t shownLength_ = 0;
};

}  // namespace zr
