#include "cli/run_cli.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <system_error>

#include "cli/backup_first.h"
#include "cli/cart_run.h"
#include "cli/cli_args.h"
#include "cli/diagnostics.h"
#include "cli/doctor.h"
#include "cli/identify.h"
#include "cli/list_carts.h"
#include "cli/many_carts.h"
#include "cli/report/cli_log.h"
#include "cli/report/json_report.h"
#include "cli/report/read_report.h"
#include "cli/terminal/cancel_signal.h"
#include "cli/report/verbose_lines.h"
#include "cli/station.h"
#include "cli/terminal/terminal_frame.h"
#include "core/random.h"
#include "dat/dump_lookup.h"
#include "core/text_to_int.h"
#include "link/cart_link.h"
#include "ops/operations.h"
#include "ops/verify.h"
#include "ops/write_steps.h"
#include "platform/file.h"
#include "platform/path.h"
#include "setup/make_port.h"
#include "setup/output_clash.h"

#ifndef ZRCART_VERSION
#define ZRCART_VERSION "unknown"
#endif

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

// The run's own files, absolute, for the refusals of setup/output_clash.h.
RunFiles FilesOf(const CliCommand& command, const CliIo& io)
{
    const std::string folder = platform::Utf8FromPath(io.folder);
    RunFiles files{command.port, std::nullopt, std::nullopt, io.standardStreamIs};
    if (command.display.logFile)
        files.log = platform::AbsolutePath(*command.display.logFile, folder);
    if (command.kind == CliCommandKind::Write || command.kind == CliCommandKind::Verify)
        files.image = platform::AbsolutePath(command.imageFile, folder);
    return files;
}

// An output written over another of the program's files or an input, by the
// names as given; the dump's final name is checked again once it is known.
std::optional<std::string> RefusedOutput(const CliCommand& command, const RunFiles& files, const std::string& folder)
{
    if (auto clash = TraceClash(command.port))
        return clash;
    if (files.image) {
        const auto erased = command.erase ? std::optional<MemoryKind>(command.memory) : std::nullopt;
        if (const auto clash = ImageClash(command.port, platform::PathFromUtf8(*files.image), erased))
            return *clash;
    }
    std::optional<std::string> dump;
    if (command.output && !platform::EndsInSeparator(*command.output))
        dump = platform::AbsolutePath(*command.output, folder);
    if (const auto clash = LogClash(files, dump))
        return "--log " + *command.display.logFile + " is " + *clash + "; choose another file";
    if (dump) {
        if (const auto clash = DumpClash(files, *dump))
            return "-o " + *command.output + " is " + *clash + "; choose another file";
    }
    return std::nullopt;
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

// An exception's line: a lack of memory names the step it stopped.
std::string FailureLine(const std::exception& e, std::string_view step)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return Diagnostic("not enough memory to " + std::string(step) + "; it was not done");
    return Diagnostic(e.what());
}

// Each line of text in the --log file, as stdout shows it.
void LogLines(CliLog* log, const std::string& text)
{
    if (!log)
        return;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        log->LogLine(line);
}

// "zrcart list": the carts the link would try, in its order.
int RunList(UsbPort& port, bool simulated, CliIo& io, JsonReport* report, CliLog* log)
{
    const std::vector<std::string> carts = ListCartPaths(port);
    LogLines(log, ListLines(carts));
    if (report) {
        report->SetListed(carts);
        report->SetOutcome(carts.empty() ? Outcome::NotFound : Outcome::Done);
    } else {
        io.out << ListLines(carts);
        io.out.flush();
    }
    if (!carts.empty())
        return kExitDone;
    const std::string none = simulated ? Diagnostic("no cart is attached")
                                       : Diagnostic("no cart is attached; is it plugged in? (--simulate uses the "
                                                    "built-in simulated cart)");
    if (report)
        report->NoteError(none);
    if (log)
        log->OwnLine(none);
    io.err << none << '\n';
    io.err.flush();
    return kExitNotDone;
}

// Everything after the arguments: the port, then the command on it.
int RunOnPort(const CliCommand& command, CliIo& io, const RunFiles& files, JsonReport* report, CliLog* log)
{
    PortBundle bundle;
    try {
        bundle = io.makePort ? io.makePort(command.port, io.clock) : MakePort(command.port, io.clock);
    } catch (const std::exception& e) {
        const std::string line = FailureLine(e, command.port.sim.simulate ? "set up the simulated cart" : "open the USB port");
        if (report)
            report->NoteError(line);
        if (log)
            log->OwnLine(line);
        io.err << PrintableLine(line) << '\n';
        io.err.flush();
        return kExitNotDone;
    }
    if (command.kind == CliCommandKind::List)
        return RunList(*bundle.port, bundle.Simulated(), io, report, log);
    if (command.kind == CliCommandKind::Doctor) {
        std::ostringstream text;
        const int status = RunDoctor(*bundle.port, text);
        LogLines(log, text.str());
        io.out << text.str();
        io.out.flush();
        return status;
    }
    const CartSinks sinks{&io.out, &io.err, io.errIsTerminal};
    if (command.wait) {
        // A station is no one operation: a Ctrl-C ends it, and the process as interrupted.
        io.outcome = std::nullopt;
        return RunStation(command, io, *bundle.port, log, [&](JsonReport* cartReport) {
            return RunCartCommand(command, io, bundle, files, cartReport, log, sinks).status;
        });
    }
    const CartOutcome cart = RunCartCommand(command, io, bundle, files, report, log, sinks);
    if (cart.ended)
        io.outcome = cart.ended;
    return cart.status;
}

}  // namespace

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

namespace {

bool RunsAnOperation(CliCommandKind kind)
{
    return kind == CliCommandKind::Detect || kind == CliCommandKind::Read || kind == CliCommandKind::Write ||
           kind == CliCommandKind::Verify || kind == CliCommandKind::Erase;
}

// A Ctrl-C after the operation was done finds nothing to cancel: the result
// stands, and the exit status with it.
void SayIfCancelledTooLate(CliIo& io)
{
    if (io.cancel && *io.cancel != 0 && io.outcome == Outcome::Done) {
        io.err << Diagnostic("the cancel came after the operation was done; nothing was cancelled") << '\n';
        io.err.flush();
    }
}

int RunCommand(std::span<const std::string> args, CliIo& io)
{
    CliCommand command;
    try {
        command = ParseCliArgs(args);
    } catch (const CliUsageError& e) {
        // The arguments named in it are the user's text.
        io.err << PrintableLine(Diagnostic(e.what())) << "\nTry 'zrcart --help' for more.\n";
        io.err.flush();
        return kExitUsage;
    }
    if (command.kind == CliCommandKind::Help) {
        io.out << CliUsageText();
        io.out.flush();
        return kExitDone;
    }
    if (command.kind == CliCommandKind::Version) {
        io.out << "zrcart " << ZRCART_VERSION << '\n';
        io.out.flush();
        return kExitDone;
    }

    if (command.kind == CliCommandKind::Identify)
        return RunIdentify(command, io);

    const RunFiles files = FilesOf(command, io);
    if (const auto refusal = RefusedOutput(command, files, platform::Utf8FromPath(io.folder))) {
        io.err << PrintableLine(Diagnostic(*refusal)) << '\n';
        io.err.flush();
        return kExitUsage;
    }
    // --all, or --device given again: every cart at once (cli/many_carts.h).
    if (RunsOnManyCarts(command)) {
        WatchCancel();
        if (const auto status = RunManyCarts(command, io, files))
            return *status;
    }

    const auto started = io.clock.Now();
    // The station prints an object per cart of its own.
    const auto report = command.json && !command.wait ? std::make_unique<JsonReport>(command) : nullptr;
    if (RunsAnOperation(command.kind))
        io.outcome = Outcome::Failed;  // until the operation says how it ended
    std::unique_ptr<CliLog> log;
    if (command.display.logFile) {
        std::string error;
        log = CliLog::Open(ResolvedLogPath(*command.display.logFile, io.folder), &error);
        if (!log) {
            io.err << PrintableLine(Diagnostic(error)) << '\n';
            io.err.flush();
            // A script still gets its one object, saying why.
            if (report) {
                report->NoteError(Diagnostic(error));
                const std::chrono::duration<double> took = io.clock.Now() - started;
                io.out << report->Text(took.count()) << '\n';
            }
            return kExitNotDone;
        }
        // A dump's name is known only once the cart has answered: until then the log waits.
        if (command.kind == CliCommandKind::Read)
            log->Hold();
        log->Begin(args);
    }

    WatchCancel();
    int status = RunOnPort(command, io, files, report.get(), log.get());
    SayIfCancelledTooLate(io);
    if (command.display.Verbose()) {
        const std::chrono::duration<double> took = io.clock.Now() - started;
        const std::string line = TookLine(took.count());
        if (log)
            log->OwnLine(line);
        io.err << line << '\n';
        io.err.flush();
    }
    status = EndLog(log.get(), status, io.err, report.get());
    // A usage error prints nothing on stdout, with --json too.
    if (report && status != kExitUsage) {
        const std::chrono::duration<double> took = io.clock.Now() - started;
        io.out << report->Text(took.count()) << '\n';
        io.out.flush();
    }
    return status;
}

}  // namespace

int RunCli(std::span<const std::string> args, CliIo& io)
{
    int status = kExitNotDone;
    try {
        status = RunCommand(args, io);
    } catch (const std::bad_alloc&) {
        // Outside an operation: reading the arguments, a report, identify's files.
        io.err << Diagnostic("not enough memory to run the command; it was not done") << '\n';
        io.err.flush();
    }
    io.out.flush();
    // The log is what a script reads: losing it (a full disk, a closed
    // stdout) must not pass for success.
    if (io.out.fail()) {
        io.err << Diagnostic("cannot write the log to standard output") << '\n';
        io.err.flush();
        return status == kExitDone ? kExitNotDone : status;
    }
    return status;
}

}  // namespace zr
