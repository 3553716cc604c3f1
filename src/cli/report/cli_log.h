#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace zr {

// --log FILE: the run's log kept in a file as well, appended. A run starts
// with a line that gives the date and the arguments; then each line is
// "YYYY-MM-DD HH:MM:SS | " and a line of the log (what stdout shows), or
// "YYYY-MM-DD HH:MM:SS ! " and one of the program's own lines on stderr
// (title, checksums, hints, errors), also those -q does not show.
class CliLog {
public:
    // The log opened for appending; null with the reason in *error. The open
    // never waits: a named pipe with nothing reading it is refused.
    static std::unique_ptr<CliLog> Open(const std::filesystem::path& path, std::string* error);

    ~CliLog();
    CliLog(const CliLog&) = delete;
    CliLog& operator=(const CliLog&) = delete;

    void Begin(std::span<const std::string> args);
    void LogLine(std::string_view line);  // the window's log
    void OwnLine(std::string_view line);  // the program's own

    // Until Release, lines are kept in memory, not written: a run whose dump
    // name, known only later, turns out to be the log's own file can still
    // leave the log untouched (Discard). Released at the end in any case.
    void Hold() { held_ = !discarded_; }
    void Release();
    // Drops the held lines and every later one; a log file this run made is removed.
    void Discard();

    // The line that says why the log lost lines (a full disk, a closed pipe),
    // empty while every line reached it. Later lines are not tried.
    const std::string& WriteError() const { return writeError_; }

private:
    CliLog(platform::File file, std::string path, bool made)
        : file_(std::move(file)), path_(std::move(path)), made_(made)
    {
    }
    void Write(char mark, std::string_view line);
    void Put(const std::string& line);
    void Out(const std::string& text);

    platform::File file_;
    std::string path_;
    bool made_ = false;  // the file was not there before this run
    bool held_ = false;
    bool discarded_ = false;
    std::string pending_;
    std::string writeError_;
};

class JsonReport;

// The run's end for its log: the held lines written, then a log that lost
// lines said on err and in the report, as a failure: a log is what a script
// reads, so losing it is no success. Returns the run's status, 1 in place of 0.
int EndLog(CliLog* log, int status, std::ostream& err, JsonReport* report);

// The --log name, a relative one in folder (empty: the current folder).
std::filesystem::path ResolvedLogPath(const std::string& name, const std::filesystem::path& folder);

}  // namespace zr
