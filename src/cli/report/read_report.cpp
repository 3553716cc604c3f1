/*
 * Prints what follows a finished read on the frame's error lines: the size kept, whether two reads
 * agreed, and the known-dump verdict, which also goes into the JSON report when there is one.
 * Reads that differ have their own function, which does nothing unless a difference was recorded.
 */
#include "cli/report/read_report.h"

#include "cli/diagnostics.h"
#include "cli/report/json_report.h"
#include "cli/report/known_dump_report.h"
#include "dat/dump_lookup.h"

namespace zr {

bool AsksKnownDumps(const CliCommand& command, const KnownDumps& lists)
{
    // With --dat given the lists are asked even when they hold no entries, so the user still gets
    // a verdict line.
    return !command.dats.empty() || lists.Count() > 0;
}

void ReportRead(TerminalFrame& frame, const CliCommand& command, const OperationResult& result,
                const std::vector<std::uint8_t>& bytes, const KnownDumps& lists, JsonReport* report)
{
    if (result.keptBytes)
        frame.ErrorLine(Diagnostic("read the whole span of " + std::to_string(result.bytes.value_or(0)) +
                                   " bytes; kept the game's " + std::to_string(*result.keptBytes) + " bytes"));
    if (result.readsAgree)
        frame.ErrorLine(Diagnostic("two reads agree"));
    // A result without digests gets no lookup, and the report then has no "known" field.
    if (!AsksKnownDumps(command, lists) || !result.digests)
        return;
    // The dump as kept, and each prefix of it at a size the lists give.
    const KnownDumpVerdict verdict = LookUpDump(lists, bytes);
    frame.ErrorLine(VerdictLine(verdict));
    for (const auto& warning : VerdictWarnings(verdict))
        frame.ErrorLine(Diagnostic(warning));
    if (report)
        report->SetKnownDump(verdict);
}

void ReportReadsDiffer(TerminalFrame& frame, const OperationResult& result)
{
    if (!result.readsDiffer)
        return;
    std::string line = Diagnostic("the two reads differ in ") + std::to_string(result.readsDiffer->blocks) +
                       " blocks of 2048 bytes, the first at offset " + std::to_string(result.readsDiffer->firstOffset);
    // Names only the files that exist: both, the first alone, or none, in which case the line ends
    // after the offset.
    if (result.partFile && result.secondPartFile)
        line += "; both are kept: " + *result.partFile + " and " + *result.secondPartFile;
    else if (result.partFile)
        line += "; the first is kept in " + *result.partFile;
    frame.ErrorLine(line);
    frame.ErrorLine(Diagnostic("a dirty contact gives different reads; clean the cart's contacts and read again"));
}

}  // namespace zr
