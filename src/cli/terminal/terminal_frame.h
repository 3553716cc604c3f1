#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_args.h"
#include "cli/terminal/progress_modes.h"
#include "cli/terminal/printable_text.h"
#include "core/clock.h"
#include "ops/operation_frame.h"
#include "ops/operation_result.h"
#include "setup/output_clash.h"
#include "setup/output_name.h"

namespace zr {

class CliLog;
class JsonReport;

// The operation frame of the command line: log lines on stdout, one per line
// and nothing else; the title, progress, hints and errors on stderr; the
// dialogs answered from the arguments; Cancel is a flag that Ctrl-C sets.
// It shows the operations' progress on its progress line.
class TerminalFrame final : public OperationFrame, public ProgressListener {
public:
    struct Settings {
        std::ostream* out = nullptr;
        std::ostream* err = nullptr;
        Clock* clock = nullptr;
        bool errIsTerminal = false;
        volatile std::sig_atomic_t* cancel = nullptr;  // null: a flag of the frame's own
        std::filesystem::path folder;                  // where relative names resolve
        std::function<int()> errColumns = {};          // the terminal's width; empty: unknown
        JsonReport* report = nullptr;                  // --json: the log goes here, not to stdout
        CliLog* log = nullptr;                         // --log: every line goes here as well
        const RunFiles* files = nullptr;               // what the dump must not go over; null: the port's own
        // One cart of several: Ctrl-C for every cart (read, never cleared), the
        // cart's location and the names the other carts' dumps have taken.
        const volatile std::sig_atomic_t* cancelAll = nullptr;
        std::string location = {};
        DumpNameClaims* claims = nullptr;
    };

    TerminalFrame(const CliCommand& command, Settings settings);

    void LogLine(std::string_view line) override;

    void SetControlsBusy() override {}
    void SetControlsIdle() override;

    // Ctrl-C is the process's: one that came before an operation, or
    // between the steps of the command, cancels what follows (cancelAll:
    // the Ctrl-C of every cart of several).
    bool CancelRequested() const override
    {
        return *cancel_ != 0 || (settings_.cancelAll != nullptr && *settings_.cancelAll != 0);
    }

    // The progress line shows the bytes themselves.
    void SetProgressPosition(int) override {}
    void SetProgressColour(std::uint32_t) override {}
    // The progress line carries the byte count, so the status text is not shown.
    void SetStatusText(std::string_view) override {}
    void ProcessMessages() override {}

    void SetTitleLabel(std::string_view title) override;
    MemoryKind GetMemoryKind() const override { return command_.memory; }
    std::string DumpSizeText() const override { return command_.sizeText; }

    std::optional<std::string> ChooseSaveFile(std::string_view defaultName) override;
    std::optional<std::string> ChooseOpenFile() override;

    std::string TimeText() const override;
    void PauseOneSecond() override;

    void OnProgress(Phase phase, std::int64_t done, std::int64_t total) override;

    // A line on stderr, below any progress line.
    // Several lines of the program's own (a command to run); each as ErrorLine.
    void ErrorLines(std::string_view text);
    void ErrorLine(std::string_view text);
    // An ErrorLine that says why the command was not done (--json's "error").
    void ProblemLine(std::string_view text);
    // An ErrorLine that only tells how things go (not shown with -q).
    void InfoLine(std::string_view text);
    // The transfer, wait or verify running now has ended (complete: all of it).
    void EndProgress(bool complete) { progress_.EndPhase(complete); }

    // Whether the dump's name, once resolved, was refused as a usage error.
    bool RefusedAsUsage() const { return refusedAsUsage_; }
    std::filesystem::path Resolve(const std::string& name) const;

private:
    const CliCommand& command_;
    Settings settings_;
    volatile std::sig_atomic_t ownCancel_ = 0;
    volatile std::sig_atomic_t* cancel_;
    ProgressReporter progress_;
    bool blankCheckSaid_ = false;
    bool refusedAsUsage_ = false;
};

}  // namespace zr
