/*
 * Holds the commands and the options as two constant tables, along with the setters that store an
 * option's value in ParsedArgs. An option's row ties its spelling and help to the set of commands
 * it applies to and to the setter that runs when it is met. Setters judge only their own value and
 * throw std::invalid_argument; whether the option suits the command is decided later from the set,
 * because the command may not be known yet. They run in command line order, so where two options
 * write the same field the later one wins.
 */
#include "cli/command_table.h"

#include <array>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>

#include "core/option_text.h"
#include "ops/erase_options.h"
#include "setup/port_options.h"

namespace zr {
namespace {

using Kind = CliCommandKind;
using Takes = OptionTakes;
using Repeats = OptionRepeats;
using Value = std::optional<std::string_view>;

// Detect has the value 2 in CliCommandKind, so its bit is 1u << 2, which is 4. Help and Version
// are left out, as they come from options and not from a command word. A new command has to be
// added here by hand, or --json and the port options would be refused for it.
constexpr CommandSet kEvery = CommandBit(Kind::Detect) | CommandBit(Kind::Read) | CommandBit(Kind::Write) |
                              CommandBit(Kind::Erase) | CommandBit(Kind::List) | CommandBit(Kind::Doctor) |
                              CommandBit(Kind::Identify) | CommandBit(Kind::Verify);
constexpr CommandSet kRead = CommandBit(Kind::Read);
constexpr CommandSet kWrite = CommandBit(Kind::Write);
constexpr CommandSet kVerify = CommandBit(Kind::Verify);
// Only the commands that move blocks have a block to queue.
constexpr CommandSet kMovesBlocks = CommandBit(Kind::Detect) | CommandBit(Kind::Read) | CommandBit(Kind::Write) |
                                    CommandBit(Kind::Erase) | CommandBit(Kind::Verify);

// Shared by the rows whose first word is the memory, which TakeWords hands to ParseMemory.
constexpr CommandWord kMemory{"rom|sram", "rom or sram"};

// The help lists the commands in this order. The count must match the rows: one row too many does
// not compile, but one too few leaves a last entry of kind Help with an empty name, which an empty
// argument would then match.
const std::array<CommandInfo, 8> kCommands = {{
    {Kind::Detect, "detect", {}, "tell whether the cart is present and show its title"},
    {Kind::Read, "read", {kMemory}, "dump the cart's ROM or SRAM to a file"},
    {Kind::Write, "write", {kMemory, {"FILE", "the image FILE"}},
     "program FILE into the ROM (8 MiB, repeated) or SRAM"},
    {Kind::Verify, "verify", {kMemory, {"FILE", "the FILE"}}, "compare the cart with FILE as write fills it"},
    {Kind::Erase, "erase", {kMemory}, "erase the ROM (about 41 s) or the SRAM (2 s)"},
    {Kind::List, "list", {}, "show each attached cart's path, USB bus and port"},
    {Kind::Doctor, "doctor", {}, "say step by step why the cart is not seen, and the fix"},
    {Kind::Identify, "identify", {{"FILE...", "the FILE", true}},
     "each file's size, checksums, game size, and its entry\nin known-good lists (--dat, $XDG_DATA_HOME/zrcart/dat)"},
}};

CliCommand& Cmd(ParsedArgs& a)
{
    return a.command;
}

// Writes both fields at each call, so that nothing of an earlier option survives: after
// "--verify=image --no-verify" both are false. A bare --verify has no value and means full.
void SetVerify(ParsedArgs& a, Value mode)
{
    const std::string_view m = mode.value_or("full");
    if (m != "full" && m != "image" && m != "none")
        throw std::invalid_argument("--verify takes full, image or none, not '" + std::string(m) + "'");
    Cmd(a).verify = m != "none";
    Cmd(a).verifyImageOnly = m == "image";
}

// The row says Takes::Value, so file is used without asking whether it holds anything. Only
// SetVerify and SetWait, whose rows take an optional value, handle its absence.
void SetOutput(ParsedArgs& a, Value file)
{
    if (file->empty())
        throw std::invalid_argument("option -o needs a file name");
    Cmd(a).output = std::string(*file);
}

// Appends where the other setters overwrite, which is what makes repeating --dat useful.
void AddDat(ParsedArgs& a, Value file)
{
    if (file->empty())
        throw std::invalid_argument("option --dat needs a file name");
    Cmd(a).dats.emplace_back(*file);
}

void SetProgress(ParsedArgs& a, Value word)
{
    static constexpr std::pair<std::string_view, ProgressMode> kModes[] = {
        {"auto", ProgressMode::Auto}, {"always", ProgressMode::Always},
        {"never", ProgressMode::Never}, {"json", ProgressMode::Json}};
    // The word must match exactly; "Auto" or a shortened "alw" ends in the error below.
    for (const auto& [name, mode] : kModes) {
        if (*word == name) {
            Cmd(a).display.progress = mode;
            return;
        }
    }
    throw std::invalid_argument("--progress takes auto, always, never or json, not '" + std::string(*word) + "'");
}

// The bound is compared before it is rounded, so half a second more than the ROM erase's first
// wait is accepted and stored as the next whole second. A bound equal to that wait is refused.
void SetEraseTimeout(ParsedArgs& a, Value seconds)
{
    const auto bound = SecondsValue("--erase-timeout", *seconds);
    if (bound <= std::chrono::seconds(kRomEraseWaitSeconds))
        throw std::invalid_argument("--erase-timeout: '" + std::string(*seconds) + "' must be more than the " +
                                    std::to_string(kRomEraseWaitSeconds) + " seconds the ROM erase waits first");
    // Erase looks once a second: a part of one waits for the next look.
    Cmd(a).eraseTimeout = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(bound).count());
}

// Stores the name only; nothing is opened while the command line is still being read.
void SetLog(ParsedArgs& a, Value file)
{
    if (file->empty())
        throw std::invalid_argument("option --log needs a file name");
    Cmd(a).display.logFile = std::string(*file);
}

void SetWait(ParsedArgs& a, Value count)
{
    // A bare --wait is stored as 0, for no limit, which differs from the unset optional that means
    // no --wait at all.
    if (!count) {
        Cmd(a).wait = 0;
        return;
    }
    unsigned n = 0;
    const auto [end, error] = std::from_chars(count->data(), count->data() + count->size(), n);
    // The number must fill the whole value, so "3x" is refused though from_chars reads the 3. An
    // empty value, a sign and a number too large for unsigned come back as errors. A typed 0 is
    // refused because 0 is how "no limit" is stored.
    if (error != std::errc() || end != count->data() + count->size() || n == 0)
        throw std::invalid_argument("--wait takes a number of carts (1 or more), not '" + std::string(*count) + "'");
    Cmd(a).wait = n;
}

// Each row: the option, the commands it applies to, and where the help lists it.
const std::array<CliOption, 23> kOptions = {{
    {{{"--size", {}, Takes::Value, "SIZE", Repeats::No,
       "bytes, $1000, 0x1000, 512K, 8M, 8MiB, 64Mbit (rounded\n"
       "up to 2048); auto, the default: the game (SRAM: all)"},
      [](ParsedArgs& a, Value v) {
          // Kept as text, because its meaning depends on the memory, which is not known until the
          // words are read; CheckReadSize judges it then. sizeGiven tells an empty --size value
          // from no --size.
          Cmd(a).sizeText = std::string(*v);
          Cmd(a).sizeGiven = true;
      }},
     kRead, Kind::Read},
    {{{"--output", "-o", Takes::Value, "FILE", Repeats::No,
       "the dump, or a folder for it (default: TITLE.zr/.ram)"},
      SetOutput},
     kRead, Kind::Read},
    {{{"--force", "-f", Takes::Nothing, {}, Repeats::Yes, "replace FILE if it exists"},
      [](ParsedArgs& a, Value) { Cmd(a).force = true; }},
     kRead, Kind::Read},
    {{{"--twice", {}, Takes::Nothing, {}, Repeats::Yes, "read twice, keep it only when both reads agree"},
      [](ParsedArgs& a, Value) { Cmd(a).twice = true; }},
     kRead, Kind::Read},
    {{{"--stamp", {}, Takes::Nothing, {}, Repeats::Yes, "the local time in the name: NAME_YYYY-MM-DD_HHMMSS.zr"},
      [](ParsedArgs& a, Value) { Cmd(a).stamp = true; }},
     kRead, Kind::Read},
    {{{"--dat", {}, Takes::Value, "LIST", Repeats::Yes, "also look the dump up in this list (see identify)"},
      AddDat},
     kRead | CommandBit(Kind::Identify), Kind::Read},
    {{{"--strict", {}, Takes::Nothing, {}, Repeats::Yes, "exit 1 unless every FILE is known good"},
      [](ParsedArgs& a, Value) { Cmd(a).strict = true; }},
     CommandBit(Kind::Identify), Kind::Identify},
    {{{"--erase", {}, Takes::Nothing, {}, Repeats::Yes, "erase the memory first (flash only clears bits)"},
      [](ParsedArgs& a, Value) { Cmd(a).erase = true; }},
     kWrite, Kind::Write},
    // Of --verify and --no-verify (its older name for none) the last one counts.
    {{{"--verify", {}, Takes::OptionalValue, "MODE", Repeats::LastCounts,
       "full (the default), image (its first copy) or none"},
      SetVerify},
     kWrite | kVerify, Kind::Write},
    {{{"--no-verify", {}, Takes::Nothing, {}, Repeats::LastCounts},
      [](ParsedArgs& a, Value) { SetVerify(a, "none"); }},
     kWrite, Kind::Write},
    // Of --backup and --no-backup the last one counts.
    {{{"--no-backup", {}, Takes::Nothing, {}, Repeats::LastCounts, "no copy of the SRAM first (--backup: of the ROM too)"},
      [](ParsedArgs& a, Value) { Cmd(a).backup = BackupChoice::None; }},
     kWrite | CommandBit(Kind::Erase), Kind::Erase},
    {{{"--backup", {}, Takes::Nothing, {}, Repeats::LastCounts},
      [](ParsedArgs& a, Value) { Cmd(a).backup = BackupChoice::Both; }},
     kWrite | CommandBit(Kind::Erase), Kind::Erase},
    // write: only with --erase (checked once the command is read).
    {{{"--erase-timeout", {}, Takes::Value, "SECS", Repeats::No,
       "give up on a ROM not blank after SECS (default 120)"},
      SetEraseTimeout},
     CommandBit(Kind::Erase) | kWrite, Kind::Erase},
    {{{"--help", "-h", Takes::Nothing, {}, Repeats::Yes, "show this help (--version: the version)"},
      [](ParsedArgs& a, Value) { a.help = true; }},
     kEvery},
    {{{"--version", {}, Takes::Nothing, {}, Repeats::Yes}, [](ParsedArgs& a, Value) { a.version = true; }},
     kEvery},
    {{{"--json", {}, Takes::Nothing, {}, Repeats::Yes, "standard output holds one JSON object instead"},
      [](ParsedArgs& a, Value) { Cmd(a).json = true; }},
     kEvery & ~CommandBit(Kind::Doctor)},
    {{{"--queue", {}, Takes::Nothing, {}, Repeats::Yes, "send each command and its block back to back"},
      [](ParsedArgs& a, Value) { Cmd(a).queue = true; }},
     kMovesBlocks},
    // Of -q and -v the last one counts. doctor's steps are its result, so
    // there is nothing for -q to leave out; identify reports its files alone.
    {{{"--quiet", "-q", Takes::Nothing, {}, Repeats::LastCounts,
       "only errors and the result (-v, --verbose: more)"},
      [](ParsedArgs& a, Value) { Cmd(a).display.verbosity = Verbosity::Quiet; }},
     kMovesBlocks | CommandBit(Kind::List)},
    {{{"--verbose", "-v", Takes::Nothing, {}, Repeats::LastCounts},
      [](ParsedArgs& a, Value) { Cmd(a).display.verbosity = Verbosity::Verbose; }},
     kMovesBlocks | CommandBit(Kind::List) | CommandBit(Kind::Doctor)},
    // Only the operations have a transfer or a wait to show.
    {{{"--progress", {}, Takes::Value, "MODE", Repeats::No, "auto (a bar on a terminal), always, never, json",
       "--progress=MODE"},
      SetProgress},
     kMovesBlocks},
    {{{"--log", {}, Takes::Value, "FILE", Repeats::No, "append the whole log to FILE, with the date"}, SetLog},
     kMovesBlocks | CommandBit(Kind::List) | CommandBit(Kind::Doctor)},
    {{{"--wait", {}, Takes::OptionalValue, "N", Repeats::No, "each cart as it is plugged in, until N (or Ctrl-C)"},
      SetWait},
     kMovesBlocks},
    {{{"--all", {}, Takes::Nothing, {}, Repeats::Yes, "every attached cart at once (read: with -o FOLDER/)"},
      [](ParsedArgs& a, Value) { Cmd(a).all = true; }},
     kMovesBlocks},
}};

}  // namespace

// A view of the table in place. Its rows hold vectors filled at start-up, so a global in another
// source file must not call this from its initialiser: the order between source files is not
// fixed.
std::span<const CommandInfo> CommandTable()
{
    return kCommands;
}

// The order counts twice: ReadOption takes the first row that matches, and the help prints the
// rows in this sequence.
std::span<const CliOption> CliOptionTable()
{
    return kOptions;
}

// Taking identify out of the full set means that a new command gets the port options as soon as it
// is in kEvery.
CommandSet PortOptionCommands()
{
    return kEvery & ~CommandBit(Kind::Identify);
}

std::vector<OptionUse> EveryCliOption()
{
    std::vector<OptionUse> uses;
    // The uses point at the info inside the table. row must stay a reference: the address of a
    // copy would dangle after each turn of the loop.
    for (const CliOption& row : CliOptionTable())
        uses.push_back({&row.option.info, row.commands});
    // These rows are given one common set, since the port options apply to the same commands
    // throughout.
    for (const auto& row : PortOptionTable())
        uses.push_back({&row.info, PortOptionCommands()});
    return uses;
}

}  // namespace zr
