/*
 * Turns a write or erase into a stamped read of the same memory, runs it over the caller's link
 * and tells the caller whether to go on. The read gets its own frame with standard output and
 * report silenced, while the caller's report receives just the backup's file name or how the
 * command ended.
 */
#include "cli/backup_first.h"

#include <ostream>
#include <string>

#include "cli/diagnostics.h"
#include "cli/report/json_report.h"
#include "ops/backup.h"
#include "platform/path.h"

namespace zr {

std::optional<Outcome> BackUpFirst(const CliCommand& command, TerminalFrame::Settings settings, CartLink& link,
                                   const std::optional<std::filesystem::path>& savesFolder)
{
    if ((command.kind != CliCommandKind::Write && command.kind != CliCommandKind::Erase) ||
        !BacksUp(command.backup, command.memory))
        return std::nullopt;
    // Kept before the settings' copy is cleared below, so that both endings can still reach the
    // command's report.
    JsonReport* report = settings.report;
    const char* memory = command.memory == MemoryKind::Rom ? "ROM" : "SRAM";
    const std::optional<std::filesystem::path> folder = savesFolder ? savesFolder : DefaultSavesFolder();

    // A read of the whole memory into the folder, its name stamped.
    CliCommand read = command;
    read.kind = CliCommandKind::Read;
    read.sizeText = BackupSizeText(command.memory);
    read.sizeGiven = true;
    read.sizeAuto = false;
    // Appending an empty name adds a trailing separator, so /home/saves becomes /home/saves/ and
    // names a folder rather than a file.
    read.output = folder ? std::optional(platform::Utf8FromPath(*folder / "")) : std::nullopt;
    read.stamp = true;
    read.force = false;
    read.twice = false;
    read.dats.clear();
    // A stream without a buffer drops all that is written to it.
    std::ostream nowhere(nullptr);
    settings.out = &nowhere;
    settings.report = nullptr;
    TerminalFrame frame(read, settings);
    const auto refuse = [&](Outcome outcome, const std::string& why) {
        // A Ctrl-C before the backup ends is the user's: the command is cancelled, nothing changed.
        const std::string line = outcome == Outcome::Cancelled
                                     ? Diagnostic("cancelled")
                                     : Diagnostic(why + "; nothing was written or erased (--no-backup skips the backup)");
        frame.ErrorLine(line);
        if (report) {
            if (outcome != Outcome::Cancelled)
                report->NoteError(line);
            report->SetOutcome(outcome);
        }
        // A value here, whichever outcome it holds, makes RunCartCommand return before the write
        // or erase starts.
        return outcome;
    };
    if (!folder)
        return refuse(Outcome::Failed, "the backup could not be made: the system names no folder for it");
    const OperationResult backup = BackUp(frame, link, *folder, &frame);
    frame.EndProgress(backup.outcome == Outcome::Done);
    if (backup.outcome != Outcome::Done)
        return refuse(backup.outcome, backup.error);
    frame.ErrorLine(Diagnostic(std::string("the ") + memory + " is backed up in " + *backup.file));
    if (report)
        report->SetBackupFile(*backup.file);
    return std::nullopt;
}

}  // namespace zr
