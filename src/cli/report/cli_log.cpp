/*
 * Appends a run's lines to a log file, each stamped with the local time. Lines pass through Put,
 * which gathers them in pending_ while the log is held and otherwise hands them to Out. Release
 * writes what was gathered and Discard drops it. A failed write does not stop the run: its text is
 * kept, and EndLog turns it into a message and an exit status.
 */
#include "cli/report/cli_log.h"

#include <ctime>
#include <ostream>
#include <system_error>

#include "cli/diagnostics.h"
#include "cli/report/json_report.h"
#include "cli/run_cli.h"
#include "cli/terminal/printable_text.h"
#include "cli/terminal/terminal_frame.h"
#include "platform/file.h"
#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/time_of_day.h"

namespace zr {
namespace {

std::string DateTimeText()
{
    const std::tm local = platform::LocalTime(std::time(nullptr));
    // The text takes 19 characters and a terminator, as in "2024-05-01 09:30:00", so 32 bytes are
    // enough.
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace

std::filesystem::path ResolvedLogPath(const std::string& name, const std::filesystem::path& folder)
{
    return platform::PathFromUtf8(platform::AbsolutePath(name, platform::Utf8FromPath(folder)));
}

std::unique_ptr<CliLog> CliLog::Open(const std::filesystem::path& path, std::string* error)
{
    const std::string name = platform::Utf8FromPath(path);
    // Asked before opening, since opening for appending can create the file; Discard relies on the
    // answer.
    const bool made = platform::KindOf(name) == platform::FileKind::Missing;
    platform::File file = platform::File::OpenForAppending(name);
    if (!file.IsOpen()) {
        // Taken before KindOf, whose own system calls could replace the last error.
        std::string reason = platform::LastErrorText();
        if (platform::KindOf(name) == platform::FileKind::Other)
            reason += "; a named pipe takes a log only while a program reads it";
        *error = "cannot open the log file " + name + " (" + reason + ")";
        return nullptr;
    }
    return std::unique_ptr<CliLog>(new CliLog(std::move(file), name, made));
}

CliLog::~CliLog()
{
    Release();
}

// A second call does nothing, so the destructor may follow EndLog; after Discard held_ is false
// and nothing is written.
void CliLog::Release()
{
    if (!held_)
        return;
    held_ = false;
    Out(pending_);
    pending_.clear();
}

void CliLog::Discard()
{
    discarded_ = true;
    held_ = false;
    pending_.clear();
    (void)file_.Close();
    // Only a file this run made and left empty: an earlier log is the user's.
    std::error_code ec;
    // The size is looked at only for a regular file, after the close above; an error in reading it
    // leaves the file in place.
    if (made_ && std::filesystem::is_regular_file(platform::PathFromUtf8(path_), ec) &&
        std::filesystem::file_size(platform::PathFromUtf8(path_), ec) == 0 && !ec)
        (void)platform::RemoveFile(path_);
}

void CliLog::Put(const std::string& line)
{
    if (discarded_)
        return;
    if (held_) {
        pending_ += line;
        return;
    }
    Out(line);
}

// Each line in one write, as it comes: nothing waits in a buffer if the program dies.
void CliLog::Out(const std::string& text)
{
    // After the first failure nothing more is written, so writeError_ keeps the first cause.
    if (!writeError_.empty() || text.empty())
        return;
    if (!file_.WriteAll(text.data(), text.size()))
        writeError_ = "cannot write the log file " + path_ + " (" + platform::LastErrorText() + ")";
}

void CliLog::Begin(std::span<const std::string> args)
{
    std::string line = "== " + DateTimeText() + " zrcart";
    for (const auto& arg : args)
        line += " " + arg;
    Put(PrintableLine(line) + '\n');
}

void CliLog::Write(char mark, std::string_view line)
{
    Put(DateTimeText() + ' ' + mark + ' ' + PrintableLine(line) + '\n');
}

void CliLog::LogLine(std::string_view line) { Write('|', line); }

void CliLog::OwnLine(std::string_view line) { Write('!', line); }

int EndLog(CliLog* log, int status, std::ostream& err, JsonReport* report)
{
    if (!log)
        return status;
    // Held lines reach the file only here, so WriteError is asked afterwards or their failure
    // would be missed.
    log->Release();
    if (log->WriteError().empty())
        return status;
    const std::string line = Diagnostic(log->WriteError());
    err << PrintableLine(line) << '\n';
    err.flush();
    // A run that had already failed keeps its own status and outcome, and the log's error is only
    // added; a done run becomes kExitNotDone.
    if (status != kExitDone) {
        if (report)
            report->AddToError(line);
        return status;
    }
    if (report) {
        report->NoteError(line);
        report->SetOutcome(Outcome::Failed);
    }
    return kExitNotDone;
}

}  // namespace zr
