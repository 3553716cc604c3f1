#pragma once

#include <cstdint>
#include <vector>

#include "cli/cli_args.h"
#include "cli/terminal/terminal_frame.h"
#include "dat/known_dumps.h"
#include "ops/operation_result.h"

namespace zr {

class JsonReport;

// After a whole read, below its sums: the span read and the size kept
// (--size auto), "two reads agree" (--twice), and what the lists of known
// dumps say of bytes, the dump as kept (when there are lists to ask).
void ReportRead(TerminalFrame& frame, const CliCommand& command, const OperationResult& result,
                const std::vector<std::uint8_t>& bytes, const KnownDumps& lists, JsonReport* report);

// A read --twice whose reads differ: how much, where, and the two files.
void ReportReadsDiffer(TerminalFrame& frame, const OperationResult& result);

// Whether the command asks the lists at all: --dat given, or a list found.
bool AsksKnownDumps(const CliCommand& command, const KnownDumps& lists);

}  // namespace zr
