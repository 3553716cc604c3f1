#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "ops/operation_frame.h"
#include "ops/operations.h"

namespace zr {

// Returns the window to idle on every way out of an operation, also when the
// size conversion throws.
class IdleGuard {
public:
    explicit IdleGuard(OperationFrame& frame) : frame_(frame) {}
    ~IdleGuard() { frame_.SetControlsIdle(); }
    IdleGuard(const IdleGuard&) = delete;
    IdleGuard& operator=(const IdleGuard&) = delete;

private:
    OperationFrame& frame_;
};

// "<n> bytes" in a fixed buffer, so the block loops allocate nothing.
class ByteCountText {
public:
    std::string_view Of(std::int64_t n)
    {
        auto [end, ec] = std::to_chars(text_, text_ + 24, n);
        (void)ec;
        constexpr std::string_view kSuffix = " bytes";
        kSuffix.copy(end, kSuffix.size());
        return {text_, static_cast<std::size_t>(end - text_) + kSuffix.size()};
    }

private:
    char text_[32];
};

inline std::string Decimal(std::int64_t n) { return std::to_string(n); }

// Ends an operation that could not do what was asked: the reason in one line,
// then the closing empty line.
inline Outcome Fail(OperationFrame& frame, std::string_view line)
{
    frame.LogLine(line);
    frame.LogLine("");
    return Outcome::Failed;
}

}  // namespace zr
