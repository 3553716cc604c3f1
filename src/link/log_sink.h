#pragma once

#include <string_view>

namespace zr {

// Where log lines go: the window's Memo1, or the command line's stdout.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void LogLine(std::string_view line) = 0;
};

}  // namespace zr
