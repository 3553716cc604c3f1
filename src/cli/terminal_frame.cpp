#include "cli/terminal_frame.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "cli/cli_log.h"
#include "cli/json_report.h"
#include "core/file_name.h"
#include "core/time_text.h"
#include "ops/operations.h"
#include "platform/path.h"
#include "platform/time_of_day.h"
#include "setup/output_name.h"

namespace zr {

namespace {

bool IsC0OrDel(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendCode(std::string& out, unsigned char c)
{
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", c);
    out += code;
}

}  // namespace

std::string PrintableTitle(std::string_view title)
{
    std::string safe;
    for (unsigned char c : title) {
        if (IsC0OrDel(c) || (c >= 0x80 && c < 0xA0))
            AppendCode(safe, c);
        else
            safe += static_cast<char>(c);
    }
    return Latin1ToUtf8(safe);
}

namespace {

// The length of the UTF-8 sequence at text[i] if it is a whole, shortest one
// for a code point a terminal shows (not U+0080..U+009F, which 8-bit
// terminals take as control codes); 0 otherwise.
std::size_t ShownSequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        point = (point << 6) | (byte(i + k) & 0x3Fu);
    }
    const bool shortest = (length == 3 && point >= 0x800) || (length == 4 && point >= 0x10000) || length == 2;
    const bool shown = point >= 0xA0 && (point < 0xD800 || point > 0xDFFF) && point <= 0x10FFFF;
    return shortest && shown ? length : 0;
}

}  // namespace

std::string PrintableLine(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            safe += "\\n";
            ++i;
        } else if (IsC0OrDel(c)) {
            AppendCode(safe, c);
            ++i;
        } else if (c < 0x80) {
            safe += static_cast<char>(c);
            ++i;
        } else if (const std::size_t shown = ShownSequenceLength(text, i); shown > 0) {
            safe.append(text.substr(i, shown));
            i += shown;
        } else {
            // A C1 code (two bytes) or a byte that is not UTF-8: each byte as its code.
            const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0u) == 0x80u;
            const std::size_t n = c1 ? 2 : 1;
            for (std::size_t k = 0; k < n; ++k)
                AppendCode(safe, static_cast<unsigned char>(text[i + k]));
            i += n;
        }
    }
    return safe;
}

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
    const DumpNaming naming{command_.output, command_.stamp, command_.force, platform::Utf8FromPath(settings_.folder)};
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
        ProblemLine("zrcart: " + choice.refusal);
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
