#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "setup/option_table.h"

namespace zr {

// The commands and options of zrcart, declared once: the parser, the help and
// the test that holds the manual page and the shell completions to them read
// these tables.

// A set of commands, a bit each.
using CommandSet = unsigned;
constexpr CommandSet CommandBit(CliCommandKind kind)
{
    return 1u << static_cast<unsigned>(kind);
}

// A word a command takes after its name.
struct CommandWord {
    std::string_view shown;    // "rom|sram", as the help shows it
    std::string_view missing;  // "rom or sram", as "missing ..." names it
    bool many = false;         // FILE...: one or more
};

struct CommandInfo {
    CliCommandKind kind;
    std::string_view name;  // "read"
    std::vector<CommandWord> words;
    std::string_view help;  // lines parted by '\n'
};

// What the options set while the command line is read.
struct ParsedArgs {
    CliCommand command;
    bool help = false;
    bool version = false;
};

struct CliOption {
    Option<ParsedArgs> option;
    CommandSet commands;
    std::optional<CliCommandKind> shownUnder = {};  // the help lists it below this command; else among the options
};

std::span<const CommandInfo> CommandTable();

// zrcart's own options; the shared ones are PortOptionTable().
std::span<const CliOption> CliOptionTable();

// The commands the shared options apply to: those that open a port.
CommandSet PortOptionCommands();

// Every option zrcart takes, with the commands it applies to: its own, then the shared ones.
struct OptionUse {
    const OptionInfo* info;
    CommandSet commands;
};
std::vector<OptionUse> EveryCliOption();

}  // namespace zr
