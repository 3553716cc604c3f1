#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/output_options.h"
#include "core/memory_kind.h"
#include "ops/backup_choice.h"
#include "setup/port_options.h"

namespace zr {

enum class CliCommandKind { Help, Version, Detect, Read, Write, Erase, List, Doctor, Identify, Verify };

struct CliCommand {
    CliCommandKind kind = CliCommandKind::Help;
    PortOptions port;
    MemoryKind memory = MemoryKind::Rom;
    std::string sizeText;               // read: the size box's text Read is given (from --size, or the default)
    bool sizeGiven = false;             // read: --size was given
    std::optional<std::string> output;  // read: -o FILE
    bool force = false;                 // read: replace an existing file
    std::string imageFile;              // write, verify: FILE
    bool verify = true;                 // write: read back and compare (not with --verify=none, nor for other commands)
    bool verifyImageOnly = false;       // write, verify: only the image's first copy (--verify=image)
    bool erase = false;                 // write: erase the memory first
    BackupChoice backup = BackupChoice::Sram;  // write, erase: what is backed up first (--backup, --no-backup)
    bool json = false;                  // stdout holds one JSON object instead of the log
    bool queue = false;                 // --queue: each command byte and its payload submitted back to back
    OutputOptions display;              // --progress, -q, -v, --log
    std::vector<std::string> files;     // identify: FILE...
    std::vector<std::string> dats;      // identify, read: --dat FILE, in the order given
    bool sizeAuto = false;              // read: --size auto (sizeText is then the whole span)
    bool twice = false;                 // read: --twice, read again and compare
    bool stamp = false;                 // read: --stamp, the local time in the file's name
    bool strict = false;                // identify: --strict, exit 1 unless every file is known good
    // --wait[=N]: the command on each cart as it is plugged in, until N carts
    // (0: until Ctrl-C); each dump takes a name of its own.
    std::optional<unsigned> wait;
    bool all = false;                   // --all: the command on every attached cart at once
    std::optional<int> eraseTimeout;    // erase, write --erase: --erase-timeout SECS; nullopt: kEraseGiveUpSeconds
};

// A command line that does not make sense; the message says why.
class CliUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args excludes the program name. Shared options may stand before or after
// the command; "--" ends the options.
CliCommand ParseCliArgs(std::span<const std::string> args);

std::string CliUsageText();

}  // namespace zr
