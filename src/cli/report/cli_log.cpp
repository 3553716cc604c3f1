#include "cli/report/cli_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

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
    const bool made = platform::KindOf(platform::Utf8FromPath(path)) == platform::FileKind::Missing;
    std::ofstream file(path, std::ios::app | std::ios::binary);
    if (!file) {
        *error = "cannot open the log file " + platform::Utf8FromPath(path) + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<CliLog>(new CliLog(std::move(file), platform::Utf8FromPath(path), made));
}

CliLog::~CliLog()
{
    Release();
}

void CliLog::Release()
{
    if (!held_)
        return;
    held_ = false;
    file_ << pending_;
    file_.flush();
    pending_.clear();
}

void CliLog::Discard()
{
    discarded_ = true;
    held_ = false;
    pending_.clear();
    file_.close();
    // Only a file this run made and left empty: an earlier log is the user's.
    std::error_code ec;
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
    file_ << line;
    file_.flush();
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

}  // namespace zr
