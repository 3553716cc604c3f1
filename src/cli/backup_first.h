#pragma once

#include <filesystem>
#include <optional>

#include "cli/cli_args.h"
#include "cli/terminal/terminal_frame.h"
#include "link/cart_link.h"

namespace zr {

// Before write or erase change their memory: its backup in the saves folder
// (ops/backup.h), when the command asks for one, named as `read --stamp`
// names a dump in a folder. nullopt when the command may go on (the backup
// is made, or none is asked for); else how the command ends (Cancelled by a
// Ctrl-C, Failed or NotFound when it could not be made), which stderr and
// the report then say. The backup's own log lines go only to the
// --log file: standard output stays the command's log.
std::optional<Outcome> BackUpFirst(const CliCommand& command, TerminalFrame::Settings settings, CartLink& link,
                                   const std::optional<std::filesystem::path>& savesFolder);

}  // namespace zr
