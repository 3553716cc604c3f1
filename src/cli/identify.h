#pragma once

#include <functional>
#include <string>

#include "cli/cli_args.h"
#include "cli/run_cli.h"
#include "dat/known_dumps.h"

namespace zr {

// "zrcart identify FILE...": each file's size, sums, game size and what the
// lists of known dumps say of it; on stdout, as text or one JSON object a
// line. A file that cannot be read is a line on stderr (and with --json an
// object too); the status is then 1, after every file.
int RunIdentify(const CliCommand& command, CliIo& io);

// The lists a command looks in: its --dat files and the user's folder of them
// (io.knownDumpsFolder, or the platform's), relative names from io.folder.
KnownDumps LoadCommandKnownDumps(const CliCommand& command, const CliIo& io,
                                 const std::function<void(const std::string&)>& say);

}  // namespace zr
