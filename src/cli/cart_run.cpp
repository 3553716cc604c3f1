#include "cli/cart_run.h"

#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/backup_first.h"
#include "cli/diagnostics.h"
#include "cli/identify.h"
#include "cli/report/json_report.h"
#include "cli/report/read_report.h"
#include "cli/report/verbose_lines.h"
#include "cli/terminal/terminal_frame.h"
#include "core/random.h"
#include "core/text_to_int.h"
#include "dat/dump_lookup.h"
#include "link/cart_link.h"
#include "ops/operations.h"
#include "ops/verify.h"
#include "ops/write_steps.h"
#include "platform/file.h"
#include "platform/path.h"

namespace zr {
namespace {

void ExplainOpenFailure(TerminalFrame& frame, const UsbPort& port, PortError error, bool simulated, bool listed)
{
    // The simulated cart has nothing to plug in.
    const std::string advice = error == PortError::NotFound && simulated
                                   ? std::string()
                                   : OpenFailureAdvice(error, port, OpenAdviceFor::Terminal, listed);
    if (advice.empty())
        return;
    if (error == PortError::PermissionDenied)
        frame.ErrorLines(Diagnostic(advice));
    else
        frame.ProblemLine(Diagnostic(advice));
}

// The log's "Error: file is not exists" gives no reason; say what stood in the way.
std::string UncreatedFileReason(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_regular_file(status))
        return {};  // it was made; the log has said what went wrong after that
    // A name too long, a symlink loop: the kernel's own reason says it best.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return Diagnostic("cannot create " + platform::Utf8FromPath(path) + " (" + ec.message() + ")");
    if (fs::exists(status))
        return Diagnostic(platform::Utf8FromPath(path) + " is not a regular file");
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const auto folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus))
        return Diagnostic("the folder " + platform::Utf8FromPath(folder) + " does not exist");
    if (!fs::is_directory(folderStatus))
        return Diagnostic(platform::Utf8FromPath(folder) + " is not a folder");
    if (std::string why; !platform::MayCreateFilesIn(platform::Utf8FromPath(folder), &why))
        return Diagnostic("cannot create files in " + platform::Utf8FromPath(folder) + " (" + why + ")");
    return {};
}

void PrintChecksums(TerminalFrame& frame, const OperationResult& result, JsonReport* report)
{
    if (!result.digests)
        return;
    const FileChecksums& sums = *result.digests;
    frame.ErrorLine("CRC32: " + sums.crc32);
    frame.ErrorLine("SHA-1: " + sums.sha1);
    frame.ErrorLine("SHA-256: " + sums.sha256);
    frame.ErrorLine("MD5: " + sums.md5);
    if (report)
        report->SetChecksums(sums.crc32, sums.sha1, sums.sha256, sums.md5);
}

// The check after a write, as the user reads it; true when it matches.
bool RenderVerify(TerminalFrame& frame, const CliCommand& command, const OperationResult& written,
                  const OperationResult& verify, JsonReport* report)
{
    if (verify.phase != Phase::Start)
        frame.EndProgress(verify.outcome == Outcome::Done);
    // Of the SRAM the image is all that was written.
    const bool imageOnly = command.verifyImageOnly && command.memory == MemoryKind::Rom;
    const std::string_view span = imageOnly ? "image" : "full";
    if (verify.outcome == Outcome::Done) {
        if (report)
            report->SetVerifyOk(span);
        if (imageOnly)
            frame.ErrorLine("verify: OK (only the image's first copy, " +
                            std::to_string(written.image->ImageBlocks() * BlockSize) + " bytes, was read back)");
        else
            frame.ErrorLine("verify: OK");
        return true;
    }
    if (report && verify.verifyDiffer)
        report->SetVerifyMismatch(span, verify.verifyDiffer->offset, verify.verifyDiffer->written,
                                  verify.verifyDiffer->read);
    frame.ProblemLine("verify: " + verify.error);
    // A Ctrl-C during the last block ends no write loop, but it asks for no check either.
    if (verify.phase == Phase::Start && verify.outcome == Outcome::Cancelled)
        frame.ErrorLine(Diagnostic("cancelled"));
    if (verify.notErased) {
        frame.ErrorLine(Diagnostic(kNotErasedText));
        frame.ErrorLine(Diagnostic("erase it first with 'zrcart erase rom', or write with --erase"));
        if (report)
            report->AddToError(std::string(kNotErasedText));
    }
    return false;
}

// The check after a Write that is Done, when asked for: its outcome (Done when not asked).
Outcome CheckWrite(TerminalFrame& frame, CartLink& link, const CliCommand& command, const OperationResult& written,
                   JsonReport* report)
{
    if (!command.verify)
        return Outcome::Done;
    const VerifySpan span = command.verifyImageOnly ? VerifySpan::Image : VerifySpan::Full;
    const OperationResult verify = VerifyAfterWrite(frame, link, written, span, command.erase, &frame, [&] {
        frame.InfoLine(span == VerifySpan::Image ? "verify: reading back the image's first copy..."
                                                 : "verify: reading back...");
    });
    return RenderVerify(frame, command, written, verify, report) ? Outcome::Done : verify.outcome;
}

const char* OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NotFound: return "the cart was not found";
    case Outcome::NothingChosen: return "nothing was done";
    case Outcome::Failed: return "failed (the log says why)";
    }
    return "failed";
}

// The log says "Erasing is done." after Cancel too, but the flash goes on
// erasing on its own, and ignores a write sent meanwhile.
void WarnIfStillErasing(TerminalFrame& frame, MemoryKind memory, const OperationResult& erase)
{
    if (MayStillBeErasing(erase, memory))
        frame.ErrorLine(Diagnostic("the cart may still be erasing the ROM; wait for it, or erase again, before writing"));
}

// Write --erase: the erase as it ends, before the write begins.
void RenderEraseBeforeWrite(TerminalFrame& frame, MemoryKind memory, const OperationResult& erase)
{
    // Finished also when a Cancel after its last look stops the write.
    frame.EndProgress(erase.phase == Phase::Finished);
    WarnIfStillErasing(frame, memory, erase);
    if (erase.outcome != Outcome::Done && erase.outcome != Outcome::NotFound)
        frame.ErrorLine(Diagnostic("the erase did not finish; nothing was written"));
}

OperationResult RunOneOperation(const CliCommand& command, TerminalFrame& frame, CartLink& link,
                                std::vector<std::uint8_t>* dumped, const KnownDumps& lists)
{
    RandomGenerator random;
    switch (command.kind) {
    case CliCommandKind::Detect:
        return Detect(frame, link, random);
    case CliCommandKind::Read:
        return Read(frame, link, &frame, command.force ? DumpMode::ReplaceWhenComplete : DumpMode::NewFile,
                    ReadOptions{command.sizeAuto, command.twice, dumped,
                                [&lists](std::span<const std::uint8_t> read) { return GameSizeByLists(lists, read); }});
    case CliCommandKind::Write:
        if (!command.erase)
            return Write(frame, link, &frame);
        return EraseThenWrite(
            frame, link, &frame,
            [&](const OperationResult& erase) { RenderEraseBeforeWrite(frame, command.memory, erase); },
            EraseOptions{command.eraseTimeout.value_or(kEraseGiveUpSeconds)});
    case CliCommandKind::Verify:
        return Verify(frame, link, command.verifyImageOnly ? VerifySpan::Image : VerifySpan::Full, &frame);
    case CliCommandKind::Erase: {
        OperationResult erase = Erase(frame, link, &frame, EraseOptions{command.eraseTimeout.value_or(kEraseGiveUpSeconds)});
        WarnIfStillErasing(frame, command.memory, erase);
        return erase;
    }
    default:
        return {};
    }
}

// zrcart verify, as the user reads it: the span agreed on, or the first
// difference and the count of blocks that differ.
void RenderVerifyCommand(TerminalFrame& frame, const CliCommand& command, const OperationResult& result,
                         JsonReport* report)
{
    if (report)
        report->SetCompared(result);
    const std::string bytes = std::to_string(result.bytes.value_or(0));
    if (result.outcome == Outcome::Done && command.verifyImageOnly && command.memory == MemoryKind::Rom)
        frame.ErrorLine("verify: OK (only the image's first copy, " + bytes + " bytes, was compared)");
    else if (result.outcome == Outcome::Done)
        frame.ErrorLine("verify: OK, the cart holds the file (" + bytes + " bytes compared)");
    else if (result.verifyDiffer)
        frame.ErrorLine(Diagnostic("verify: " + result.error.substr(result.error.find(' ') + 1)));
}

// What the cart's absence, or the refusal to open it, means for the user.
void ExplainNotFound(const CliCommand& command, TerminalFrame& frame, const UsbPort& port, bool simulated,
                     bool listed, const OperationResult& result, JsonReport* report)
{
    if (command.port.device && result.portError == PortError::NotFound)
        frame.ProblemLine(Diagnostic("no cart is attached at " + *command.port.device +
                                     " ('zrcart list' shows those that are)"));
    else
        ExplainOpenFailure(frame, port, result.portError, simulated, listed);
    // The log's line that names the cause is the reason a script is given.
    if (const std::string hint = OpenFailureAdvice(result.portError, port, OpenAdviceFor::Log); report && !hint.empty())
        report->NoteError(hint);
}

// What stderr adds to the log's lines about an operation that did not go
// as asked: a cut image, reads that differ, a dump kept as a part file, a
// cart that did not open, a file that could not be made.
void ExplainWhatWasLeft(const CliCommand& command, TerminalFrame& frame, const CartLink& link,
                        const PortBundle& bundle, const OperationResult& result, JsonReport* report)
{
    if (result.imageCut)
        frame.ErrorLine(Diagnostic("the file holds " + std::to_string(result.imageFileLength) +
                                   " bytes; only its first " + std::to_string(result.imageSize) + " go to the cart"));
    ReportReadsDiffer(frame, result);
    if (result.partFile && result.nameTaken)
        frame.ErrorLine(Diagnostic(result.file.value_or("") + " appeared during the dump and was not replaced; the " +
                                   std::to_string(result.keptBytes.value_or(result.bytes.value_or(0))) +
                                   " bytes are kept in " + *result.partFile));
    else if (result.partFile && !result.readsDiffer)
        frame.ErrorLine(Diagnostic("the dump did not finish; the " + std::to_string(result.bytes.value_or(0)) +
                                   " bytes read are kept in " + *result.partFile));
    if (result.outcome == Outcome::NotFound)
        ExplainNotFound(command, frame, *bundle.port, bundle.Simulated(), link.DevicePath() != FallbackDevicePath,
                        result, report);
    if (result.outcome == Outcome::Failed && command.kind == CliCommandKind::Read && result.file) {
        // The log's line names no reason; stderr and the report do.
        if (const std::string reason = UncreatedFileReason(platform::PathFromUtf8(*result.file)); !reason.empty()) {
            frame.ErrorLine(reason);
            if (report)
                report->SetError(reason);
        }
    }
}

int RunOperation(const CliCommand& command, TerminalFrame& frame, CartLink& link, const PortBundle& bundle,
                 const KnownDumps& lists, JsonReport* report, CartOutcome& outcome)
{
    const auto finish = [report, &outcome](Outcome result, int status) {
        outcome.ended = result;
        if (report)
            report->SetOutcome(result);
        return status;
    };
    // The image is the command's own argument, named even when an erase before it failed.
    if (report && (command.kind == CliCommandKind::Write || command.kind == CliCommandKind::Verify))
        report->SetFile(platform::Utf8FromPath(frame.Resolve(command.imageFile)));

    // The bytes stay in memory only for what is done with them after the dump.
    std::vector<std::uint8_t> dumped;
    const bool keepBytes = command.sizeAuto || command.twice || AsksKnownDumps(command, lists);
    const OperationResult result = RunOneOperation(command, frame, link, keepBytes ? &dumped : nullptr, lists);
    frame.EndProgress(result.outcome == Outcome::Done);
    if (command.display.Verbose())
        for (const auto& line : ConnectionLines(link, bundle.Simulated()))
            frame.InfoLine(line);
    if (report)
        report->SetResult(result);
    outcome.result = result;

    ExplainWhatWasLeft(command, frame, link, bundle, result, report);

    if (result.outcome == Outcome::Done && command.kind == CliCommandKind::Read) {
        PrintChecksums(frame, result, report);
        ReportRead(frame, command, result, dumped, lists, report);
    }
    if (command.kind == CliCommandKind::Verify)
        RenderVerifyCommand(frame, command, result, report);
    if (result.outcome == Outcome::Done && command.kind == CliCommandKind::Write) {
        PrintChecksums(frame, result, report);
        const Outcome verify = CheckWrite(frame, link, command, result, report);
        if (command.verify)
            outcome.verified = verify == Outcome::Done;
        if (verify != Outcome::Done)
            return finish(verify, kExitNotDone);
    }

    if (result.outcome == Outcome::NothingChosen && frame.RefusedAsUsage())
        return kExitUsage;
    if (result.outcome != Outcome::Done) {
        // A refused file name has been explained already.
        if (result.outcome != Outcome::NothingChosen)
            frame.ProblemLine(Diagnostic(OutcomeText(result.outcome)));
        return finish(result.outcome, kExitNotDone);
    }
    return finish(Outcome::Done, kExitDone);
}

// What the command's operation does, as "not enough memory to ..." names it.
std::string OperationStep(const CliCommand& command)
{
    const std::string memory = command.memory == MemoryKind::Rom ? "the ROM" : "the SRAM";
    switch (command.kind) {
    case CliCommandKind::Read: return "read " + memory;
    case CliCommandKind::Write: return "write " + command.imageFile + " to " + memory;
    case CliCommandKind::Erase: return "erase " + memory;
    default: return "detect the cart";
    }
}

}  // namespace

std::string FailureLine(const std::exception& e, std::string_view step)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return Diagnostic("not enough memory to " + std::string(step) + "; it was not done");
    return Diagnostic(e.what());
}

CartOutcome RunCartCommand(const CliCommand& command, CliIo& io, PortBundle& bundle, const RunFiles& files,
                           JsonReport* report, CliLog* log, const CartSinks& sinks)
{
    CartOutcome outcome;
    TerminalFrame::Settings settings{sinks.out, sinks.err, &io.clock, sinks.errIsTerminal,
                                     sinks.cancel ? sinks.cancel : io.cancel, io.folder, io.errColumns, report, log,
                                     &files};
    settings.cancelAll = sinks.cancelAll;
    settings.location = sinks.location;
    settings.claims = sinks.claims;
    TerminalFrame frame(command, settings);
    CartLink link(*bundle.port, frame);
    link.SetQueued(command.queue);
    // Besides a size that is not a number, only a lack of memory ends an
    // operation by exception; either way the user gets a line, not an abort,
    // and it names the step that could not be done.
    std::string step = "load the lists of known dumps";
    try {
        // A list that does not read is said before the dump begins.
        const LoadedKnownDumps loaded =
            command.kind == CliCommandKind::Read && !sinks.lists
                ? LoadCommandKnownDumps(command, io,
                                        [&frame](const std::string& line) { frame.ErrorLine(Diagnostic(line)); })
                : LoadedKnownDumps();
        const KnownDumps& lists = sinks.lists ? *sinks.lists : loaded.lists;
        // A list asked for by name that is not there is bad input: nothing read.
        if (!loaded.givenUnread.empty()) {
            frame.ErrorLine(Diagnostic("nothing was read"));
            if (report)
                report->NoteError(Diagnostic(loaded.givenUnread));
            outcome.status = kExitNotDone;
            return outcome;
        }
        // Saves are never lost: nothing changes the memory before its backup is on disk.
        if (const auto stopped = BackUpFirst(command, settings, link, io.savesFolder)) {
            outcome.ended = stopped;
            outcome.status = kExitNotDone;
            return outcome;
        }
        step = OperationStep(command);
        outcome.status = RunOperation(command, frame, link, bundle, lists, report, outcome);
    } catch (const ConversionError& e) {
        frame.ErrorLine(Diagnostic(e.what()));
        outcome.status = kExitUsage;
    } catch (const std::exception& e) {
        frame.ProblemLine(FailureLine(e, step));
        outcome.status = kExitNotDone;
    }
    return outcome;
}


}  // namespace zr
