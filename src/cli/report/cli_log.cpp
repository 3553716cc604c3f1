#include "cli/report/cli_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "cli/terminal/terminal_frame.h"
#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/time_of_day.h"
#include "setup/output_clash.h"

namespace zr {
namespace {

std::string DateTimeText()
{
    const std::tm local = platform::LocalTime(std::time(nullptr));
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::filesystem::path InFolder(const std::string& name, const std::filesystem::path& folder)
{
    std::filesystem::path path = platform::PathFromUtf8(name);
    if (path.is_relative() && !folder.empty())
        path = folder / path;
    return path;
}

// By name, as the files may not exist yet, and by identity, for links and other spellings.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    const auto absoluteA = std::filesystem::absolute(a, ec).lexically_normal();
    const auto absoluteB = std::filesystem::absolute(b, ec).lexically_normal();
    return absoluteA == absoluteB ||
           platform::SameExistingFile(platform::Utf8FromPath(a), platform::Utf8FromPath(b));
}

}  // namespace

std::filesystem::path ResolvedLogPath(const std::string& name, const std::filesystem::path& folder)
{
    return InFolder(name, folder);
}

std::unique_ptr<CliLog> CliLog::Open(const std::filesystem::path& path, std::string* error)
{
    std::ofstream file(path, std::ios::app | std::ios::binary);
    if (!file) {
        *error = "cannot open the log file " + platform::Utf8FromPath(path) + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<CliLog>(new CliLog(std::move(file)));
}

void CliLog::Begin(std::span<const std::string> args)
{
    std::string line = "== " + DateTimeText() + " zrcart";
    for (const auto& arg : args)
        line += " " + arg;
    file_ << PrintableLine(line) << '\n';
    file_.flush();
}

void CliLog::Write(char mark, std::string_view line)
{
    file_ << DateTimeText() << ' ' << mark << ' ' << PrintableLine(line) << '\n';
    file_.flush();
}

void CliLog::LogLine(std::string_view line) { Write('|', line); }

void CliLog::OwnLine(std::string_view line) { Write('!', line); }

std::optional<std::string> LogClash(const CliCommand& command, const std::filesystem::path& folder)
{
    if (!command.display.logFile)
        return std::nullopt;
    const std::string& name = *command.display.logFile;
    const std::filesystem::path log = InFolder(name, folder);
    const auto refuse = [&](const std::string& what) {
        return "--log " + name + " is " + what + "; choose another file";
    };
    if (command.output && SameFile(log, InFolder(*command.output, folder)))
        return refuse("the dump file (-o)");
    if (command.kind == CliCommandKind::Write && SameFile(log, InFolder(command.imageFile, folder)))
        return refuse("the image being written");
    if (const auto clash = OutputClash(command.port, log))
        return refuse(*clash);
    return std::nullopt;
}

}  // namespace zr
