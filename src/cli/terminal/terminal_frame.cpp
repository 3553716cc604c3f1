#include "cli/terminal/terminal_frame.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "cli/diagnostics.h"
#include "cli/report/cli_log.h"
#include "cli/report/json_report.h"
#include "core/file_name.h"
#include "core/time_text.h"
#include "ops/operations.h"
#include "platform/path.h"
#include "platform/time_of_day.h"
#include "setup/output_name.h"

namespace zr {

namespace {

ProgressReporter::Settings ProgressSettings(const CliCommand& command, const TerminalFrame::Settings& frame)
{
    ProgressMode mode = command.display.progress;
    // -q shows no progress unless a program asked for it as JSON, or for plain lines.
    if (command.display.Quiet() && mode == ProgressMode::Auto)
        mode = ProgressMode::Never;
    std::string name = command.kind == CliCommandKind::Read ? "read" : "write";
    return {frame.err, frame.clock, mode, frame.errIsTerminal, command.display.Verbose(), frame.errColumns,
            std::move(name)};
}

}  // namespace

TerminalFrame::TerminalFrame(const CliCommand& command, Settings settings)
    : command_(command),
      settings_(std::move(settings)),
      cancel_(settings_.cancel ? settings_.cancel : &ownCancel_),
      progress_(ProgressSettings(command, settings_))
{
}

void TerminalFrame::LogLine(std::string_view line)
{
    // After a usage error the operation's closing lines are no log.
    if (refusedAsUsage_)
        return;
    if (settings_.log)
        settings_.log->LogLine(line);
    if (settings_.report) {
        settings_.report->Log(line);
        return;
    }
    // -q: the exit status says what the log would.
    if (command_.display.Quiet())
        return;
    progress_.Clear();
    // A newline in a file name must not make two log lines of one.
    *settings_.out << PrintableLine(line) << '\n';
    settings_.out->flush();
}

void TerminalFrame::SetControlsIdle()
{
    progress_.Clear();
}

void TerminalFrame::ErrorLine(std::string_view text)
{
    if (settings_.log)
        settings_.log->OwnLine(text);
    progress_.Clear();
    // Paths and names in a message are the user's: none may drive the terminal.
    *settings_.err << PrintableLine(text) << '\n';
    settings_.err->flush();
}

void TerminalFrame::ErrorLines(std::string_view text)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        ErrorLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

void TerminalFrame::ProblemLine(std::string_view text)
{
    ErrorLine(text);
    if (settings_.report)
        settings_.report->NoteError(text);
}

void TerminalFrame::InfoLine(std::string_view text)
{
    if (!command_.display.Quiet()) {
        ErrorLine(text);
    } else if (settings_.log) {
        settings_.log->OwnLine(text);
    }
}

void TerminalFrame::SetTitleLabel(std::string_view title)
{
    InfoLine("Title: " + PrintableTitle(title));
}

// Only the folder is put in front: ".." after a symlink is the symlink's
// parent to the kernel, so folding it away by text would name another file.
std::filesystem::path TerminalFrame::Resolve(const std::string& name) const
{
    return platform::PathFromUtf8(platform::AbsolutePath(name, platform::Utf8FromPath(settings_.folder)));
}

std::optional<std::string> TerminalFrame::ChooseSaveFile(std::string_view defaultName)
{
    const DumpNaming naming{command_.output, command_.stamp, command_.force, platform::Utf8FromPath(settings_.folder),
                            command_.wait.has_value(), settings_.location, settings_.claims};
    const RunFiles none{command_.port, std::nullopt, std::nullopt, {}};
    const DumpChoice choice = ChooseDumpFile(naming, defaultName, platform::LocalTime(std::time(nullptr)),
                                             settings_.files ? *settings_.files : none);
    if (!choice.path) {
        // Named twice in the arguments: as any usage error, it leaves every file as it was.
        if (choice.usage) {
            refusedAsUsage_ = true;
            if (settings_.log)
                settings_.log->Discard();
        }
        ProblemLine(Diagnostic(choice.refusal));
        return std::nullopt;
    }
    if (settings_.log)
        settings_.log->Release();
    return choice.path;
}

std::optional<std::string> TerminalFrame::ChooseOpenFile()
{
    return platform::Utf8FromPath(Resolve(command_.imageFile));
}

std::string TerminalFrame::TimeText() const
{
    return LongTimeText();
}

void TerminalFrame::PauseOneSecond()
{
    settings_.clock->SleepFor(std::chrono::seconds(1));
}

void TerminalFrame::OnProgress(Phase phase, std::int64_t done, std::int64_t total)
{
    if (phase == Phase::EraseWait)
        blankCheckSaid_ = false;
    // Off a terminal the wait is said once, not once a second.
    if (phase == Phase::BlankCheck && !progress_.BarShown() && !progress_.Plain() && !blankCheckSaid_)
        InfoLine("waiting for the erase to finish");
    if (phase == Phase::BlankCheck)
        blankCheckSaid_ = true;
    progress_.OnProgress(phase, done, total);
}

}  // namespace zr
