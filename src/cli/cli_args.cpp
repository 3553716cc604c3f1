/*
 * Turns the program's arguments into one checked CliCommand, or throws CliUsageError with the
 * message to show. Options are picked out first, wherever they stand, and written into a
 * ParsedArgs; what is left over are the words, the first of which names the command. Only then can
 * each option be held against the commands its row allows, and the combinations that depend on
 * both be judged. The help text is built from the same tables the parser walks.
 */
#include "cli/cli_args.h"

#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "ops/dump_size.h"

namespace zr {
namespace {

// The spelling an option was given in, for a message: "-o" of "-ox.zr", "--size" of "--size=1".
std::string_view Spelled(std::string_view arg)
{
    // With no '=' find gives npos, and substr then takes the whole argument. The result is a view
    // into arg, so it lives only as long as that string.
    return arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
}

// What the check in ParseCliArgs needs once the command is known: the spelling to name in the
// message and the commands the option applies to. spelled points into the caller's args, which
// outlive the parse.
struct GivenOption {
    std::string_view spelled;
    CommandSet commands;
};

// The option at args[i], applied: the arguments it took, and which it was.
std::size_t ReadOption(std::span<const std::string> args, std::size_t i, ParsedArgs& parsed, OptionsGiven& given,
                       std::vector<GivenOption>& applies)
{
    for (const CliOption& row : CliOptionTable()) {
        if (const auto match = MatchOption(args, i, row.option.info)) {
            given.Add(row.option.info);
            row.option.apply(parsed, match->value);
            applies.push_back({Spelled(args[i]), row.commands});
            return match->taken;
        }
    }
    // Zero means that it is no port option either, and the argument falls through to the error.
    if (const std::size_t taken = ParsePortOptionAt(args, i, parsed.command.port, &given)) {
        applies.push_back({Spelled(args[i]), PortOptionCommands()});
        return taken;
    }
    throw CliUsageError("unknown option '" + args[i] + "'");
}

// The options applied and the words left, in order; "--" ends the options.
std::vector<std::string> ReadArguments(std::span<const std::string> args, ParsedArgs& parsed,
                                       std::vector<GivenOption>& applies)
{
    std::vector<std::string> words;
    // One record for the whole line, shared by zrcart's own options and the port options.
    OptionsGiven given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even "-x" is a word. A lone "-" and an empty argument are words too;
        // TakeWords refuses the empty one where a file name is due.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            // The option setters report a bad value as std::invalid_argument, which becomes a
            // usage error here. The CliUsageError for an unknown option is a std::runtime_error,
            // so it passes this catch unchanged.
            try {
                // The loop adds one itself: an option that took 2 arguments moves i by 1 here and
                // by 1 there.
                i += ReadOption(args, i, parsed, given, applies) - 1;
            } catch (const std::invalid_argument& e) {
                throw CliUsageError(e.what());
            }
        }
    }
    return words;
}

MemoryKind ParseMemory(std::string_view command, std::string_view word)
{
    if (word == "rom")
        return MemoryKind::Rom;
    if (word == "sram")
        return MemoryKind::Sram;
    throw CliUsageError(std::string(command) + ": expected rom or sram, not '" + std::string(word) + "'");
}

// Only the full name matches. The reference is into the static table, so the caller may keep it.
const CommandInfo& FindCommand(std::string_view name)
{
    for (const CommandInfo& info : CommandTable())
        if (info.name == name)
            return info;
    throw CliUsageError("unknown command '" + std::string(name) + "'");
}

// The command's words after its name, as its row declares them.
void TakeWords(const CommandInfo& info, std::span<const std::string> words, CliCommand& cmd)
{
    // Only the last declared word can stand for several, so no other row entry is looked at.
    const bool many = !info.words.empty() && info.words.back().many;
    // Words fill the row from the left, so the first one missing has the index words.size():
    // "write rom" gives 1 of 2, and the message names entry 1, the image FILE. In the same way the
    // first word too many is at info.words.size().
    if (words.size() < info.words.size())
        throw CliUsageError(std::string(info.name) + ": missing " + std::string(info.words[words.size()].missing));
    if (words.size() > info.words.size() && !many)
        throw CliUsageError(std::string(info.name) + ": unexpected argument '" + words[info.words.size()] + "'");
    // identify must leave here, since its first word is a file and would be refused as a memory
    // below.
    if (info.kind == CliCommandKind::Identify) {
        cmd.files.assign(words.begin(), words.end());
        for (const auto& file : cmd.files)
            if (file.empty())
                throw CliUsageError("identify: a FILE name is empty");
        return;
    }
    if (!words.empty())
        cmd.memory = ParseMemory(info.name, words[0]);
    // Both rows declare two words and the count was checked above, so words[1] exists.
    if (info.kind == CliCommandKind::Write || info.kind == CliCommandKind::Verify) {
        cmd.imageFile = words[1];
        if (cmd.imageFile.empty())
            throw CliUsageError(std::string(info.name) + ": the image FILE name is empty");
    }
}

// Judged here, as a whole, so that a size Read would refuse stops the
// program before the simulated cart's folder or the trace is made.
void CheckReadSize(CliCommand& cmd)
{
    // Needs cmd.memory, so it runs after TakeWords. Given or default, the checked text replaces
    // sizeText, and Read gets its size in one way.
    const DumpSizeArgument checked =
        cmd.sizeGiven ? ParseDumpSizeArgument(cmd.sizeText, cmd.memory) : DefaultDumpSizeArgument(cmd.memory);
    if (!checked.error.empty())
        throw CliUsageError(checked.error);
    cmd.sizeText = checked.sizeText;
    cmd.sizeAuto = checked.wholeMemory;
}

}  // namespace

CliCommand ParseCliArgs(std::span<const std::string> args)
{
    // Options are applied first and checked against the command once it is
    // known, so that "read -o x rom" works as well.
    ParsedArgs parsed;
    std::vector<GivenOption> applies;
    const std::vector<std::string> words = ReadArguments(args, parsed, applies);
    CliCommand& cmd = parsed.command;
    // Comes before the checks for a command, so a bare "--help" works and "read --help" needs no
    // memory word. A bad option has already thrown by now. Help wins when both are given.
    if (parsed.help || parsed.version) {
        cmd.kind = parsed.help ? CliCommandKind::Help : CliCommandKind::Version;
        return cmd;
    }
    if (words.empty())
        throw CliUsageError("no command given");
    try {
        CheckPortOptions(cmd.port);
    } catch (const std::invalid_argument& e) {
        throw CliUsageError(e.what());
    }
    const CommandInfo& info = FindCommand(words[0]);
    cmd.kind = info.kind;
    TakeWords(info, std::span(words).subspan(1), cmd);
    // The first misplaced option in the order given is the one reported.
    for (const GivenOption& option : applies)
        if ((option.commands & CommandBit(info.kind)) == 0)
            throw CliUsageError("option " + std::string(option.spelled) + " does not apply to " + words[0]);
    // The table can say only that the option goes with write; that it also needs --erase shows
    // once all options are read, in whatever order they came.
    if (cmd.eraseTimeout && cmd.kind == CliCommandKind::Write && !cmd.erase)
        throw CliUsageError("option --erase-timeout applies to write only with --erase");
    // verify compares whatever --verify says; only "none" would compare nothing.
    if (cmd.kind == CliCommandKind::Verify && !cmd.verify)
        throw CliUsageError("verify: --verify=none would compare nothing; give full or image");
    // verify starts out true for each command, so it is cleared here for those that compare
    // nothing. verifyImageOnly is derived from the result and has to follow it.
    cmd.verify = cmd.verify && (cmd.kind == CliCommandKind::Write || cmd.kind == CliCommandKind::Verify);
    cmd.verifyImageOnly = cmd.verifyImageOnly && cmd.verify;
    if (cmd.kind == CliCommandKind::Read)
        CheckReadSize(cmd);
    // wait is tested for being set, not for its number, so a bare --wait, stored as 0, counts as
    // well.
    if (cmd.wait && cmd.all)
        throw CliUsageError("--all does not go with --wait: the station takes one cart after another");
    if (cmd.wait && cmd.force)
        throw CliUsageError("--force does not go with --wait: each cart's dump takes a name of its own");
    return cmd;
}

std::string CliUsageText()
{
    // One screen (at most 50 lines); the manual page zrcart(1) has the rest.
    std::string text =
        "Usage: zrcart [options] detect|list|doctor, or erase rom|sram\n"
        "       zrcart [options] read rom|sram [--size SIZE|auto] [-o FILE|FOLDER]\n"
        "              [--force] [--twice] [--stamp] [--dat LIST]...\n"
        "       zrcart [options] write rom|sram FILE [--erase] [--verify[=MODE]]\n"
        "       zrcart [options] verify rom|sram FILE [--verify=image]\n"
        "       zrcart [--dat LIST]... [--json] identify [--strict] FILE...\n"
        "\n"
        "Commands:\n";
    // A row with shownUnder is printed below its command, one without it under "Options:", so no
    // row is listed twice.
    for (const CommandInfo& command : CommandTable()) {
        std::string label(command.name);
        for (const CommandWord& word : command.words)
            label += " " + std::string(word.shown);
        text += HelpLines(label, command.help, 2);
        for (const CliOption& row : CliOptionTable())
            if (row.shownUnder == command.kind)
                text += OptionHelp(row.option.info, 4);
    }
    text += "\nOptions:\n";
    for (const CliOption& row : CliOptionTable())
        if (!row.shownUnder)
            text += OptionHelp(row.option.info);
    text += PortOptionsHelp();
    text +=
        "The log on stdout, the rest on stderr; Ctrl-C cancels at the next block.\n"
        "Exit status: 0 done, 1 not done, 2 a usage error. More in zrcart(1).\n";
    return text;
}

}  // namespace zr
