#pragma once

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ops/operation_frame.h"
#include "ops/operations.h"

namespace zr {

// The frame of every operation: busy at the start, idle again on every way
// out, also when the size conversion throws. A Cancel asked for before the
// start is kept: the operation then does nothing (CancelledBeforeStart).
class OperationScope {
public:
    explicit OperationScope(OperationFrame& frame) : frame_(frame) { frame_.SetControlsBusy(); }
    ~OperationScope() { frame_.SetControlsIdle(); }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    OperationFrame& frame_;
};

// "<n> bytes" in a fixed buffer, so the block loops allocate nothing.
class ByteCountText {
public:
    std::string_view Of(std::int64_t n)
    {
        constexpr std::string_view kSuffix = " bytes";
        // 20 characters hold any 64-bit count, so to_chars cannot fail here.
        char* const end = std::to_chars(text_, text_ + sizeof text_ - kSuffix.size(), n).ptr;
        kSuffix.copy(end, kSuffix.size());
        return {text_, static_cast<std::size_t>(end - text_) + kSuffix.size()};
    }

private:
    char text_[32];
};

inline std::string Decimal(std::int64_t n) { return std::to_string(n); }

// "0x0012AB": upper-case hex with at least digits digits, as the checks name offsets and bytes.
inline std::string HexNumber(std::size_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*zX", digits, value);
    return text;
}

// Ends an operation that could not do what was asked: the reason in one line,
// then the closing empty line; the result carries the line and the phase.
inline OperationResult& Fail(OperationFrame& frame, OperationResult& result, std::string line,
                             std::string cause = {})
{
    frame.LogLine(line);
    frame.LogLine("");
    result.outcome = Outcome::Failed;
    result.error = std::move(line);
    result.cause = std::move(cause);
    return result;
}

// A Cancel that came before the operation began (the command line's Ctrl-C
// while a list loads, or between two steps of one command): true with the
// result Cancelled in Phase::Start, before anything is asked of the cart.
inline bool CancelledBeforeStart(const OperationFrame& frame, OperationResult& result)
{
    if (!frame.CancelRequested())
        return false;
    result.outcome = Outcome::Cancelled;
    result.phase = Phase::Start;
    return true;
}

// Ends an operation whose cart did not open: ConnectCart has logged it.
inline OperationResult& NotFound(OperationResult& result, const CartLink& link)
{
    result.outcome = Outcome::NotFound;
    result.portError = link.LastOpenError();
    return result;
}

// Write's and Verify's start: the bar empty in the operation's colour (before
// the dialog, so it is so even when the dialog is closed), the image file
// chosen, then the cart connected, each logged. The file's path; nullopt
// when the result says why the operation ends here.
inline std::optional<std::string> ChooseImageThenConnect(OperationFrame& frame, CartLink& link, std::uint32_t colour,
                                                         OperationResult& result)
{
    if (CancelledBeforeStart(frame, result))
        return std::nullopt;
    frame.SetProgressPosition(0);
    frame.SetProgressColour(colour);
    const auto path = frame.ChooseOpenFile();
    if (!path) {
        result.outcome = Outcome::NothingChosen;
        return std::nullopt;
    }
    result.file = *path;
    frame.LogLine("Open file: " + *path);
    result.phase = Phase::Connect;
    if (!link.ConnectCart()) {
        frame.LogLine("");
        NotFound(result, link);
        return std::nullopt;
    }
    frame.LogLine("Time is " + frame.TimeText());
    return path;
}

}  // namespace zr
