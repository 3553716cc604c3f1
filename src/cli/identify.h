#pragma once

#include <functional>
#include <string>

#include "cli/cli_args.h"
#include "cli/run_cli.h"
#include "dat/known_dump_lists.h"

namespace zr {

// "zrcart identify FILE...": each file's size, sums, game size and what the
// lists of known dumps say of it; on stdout, as text or one JSON object a
// line. Each file is read in pieces, in constant memory; one larger than
// kLargestIdentified is refused unread. A file that cannot be read is a line
// on stderr (and with --json an object too); a --dat list that does not read
// is a line too; the status is then 1, after every file. --strict: 1 also
// when a file is not known good.
int RunIdentify(const CliCommand& command, CliIo& io);

// Far larger than any dump of this cart (8 MiB), and still quick to read.
inline constexpr std::uint64_t kLargestIdentified = std::uint64_t{4} << 30;

// The lists a command looks in: its --dat files and the user's folder of them
// (io.knownDumpsFolder, or the platform's), relative names from io.folder.
LoadedKnownDumps LoadCommandKnownDumps(const CliCommand& command, const CliIo& io,
                                       const std::function<void(const std::string&)>& say);

}  // namespace zr
