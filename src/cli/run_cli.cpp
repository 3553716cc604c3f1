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

int RunLogged(const CliCommand& command, std::span<const std::string> args, CliIo& io, const RunFiles& files);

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
    return RunLogged(command, args, io, files);
}

// One cart's command (or the station's) with its --log file and its --json report around it.
int RunLogged(const CliCommand& command, std::span<const std::string> args, CliIo& io, const RunFiles& files)
{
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
