#include "cli/cli_args.h"

#include <string_view>
#include <vector>

#include "cli/size_text.h"
#include "core/text_to_int.h"
#include "ops/image.h"

namespace zr {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

MemoryKind ParseMemory(std::string_view command, std::string_view word)
{
    if (word == "rom")
        return MemoryKind::Rom;
    if (word == "sram")
        return MemoryKind::Sram;
    throw CliUsageError(std::string(command) + ": expected rom or sram, not '" + std::string(word) + "'");
}

}  // namespace

CliCommand ParseCliArgs(std::span<const std::string> args)
{
    CliCommand cmd;
    std::vector<std::string> words;
    bool optionsEnded = false;
    bool help = false, version = false, queue = false;

    // Command options are collected first and checked against the command
    // once it is known, so that "read -o x rom" works as well.
    std::optional<std::string> size, output;
    bool force = false, erase = false, json = false, twice = false, stamp = false;
    std::optional<std::string> verify;  // full, image or none
    std::vector<std::string> commandOptionsSeen;
    std::vector<std::string> dats;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
            continue;
        }
        auto takeValue = [&](std::string_view name) -> std::string {
            if (i + 1 >= args.size())
                throw CliUsageError("option " + std::string(name) + " needs a value");
            return args[++i];  // taken as is, so "--size -5" passes a negative size
        };
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--size") {
            size = takeValue(arg);
            commandOptionsSeen.push_back("--size");
        } else if (StartsWith(arg, "--size=")) {
            size = arg.substr(7);
            commandOptionsSeen.push_back("--size");
        } else if (arg == "-o" || arg == "--output") {
            output = takeValue(arg);
            commandOptionsSeen.push_back("-o");
        } else if (StartsWith(arg, "--output=")) {
            output = arg.substr(9);
            commandOptionsSeen.push_back("-o");
        } else if (StartsWith(arg, "-o")) {  // -oFILE
            output = arg.substr(2);
            commandOptionsSeen.push_back("-o");
        } else if (arg == "--force" || arg == "-f") {
            force = true;
            commandOptionsSeen.push_back("--force");
        } else if (arg == "--verify" || arg == "--no-verify" || StartsWith(arg, "--verify=")) {
            // The last one given counts; --no-verify is the older name of --verify=none.
            verify = arg == "--verify" ? "full" : arg == "--no-verify" ? "none" : arg.substr(9);
            if (*verify != "full" && *verify != "image" && *verify != "none")
                throw CliUsageError("--verify takes full, image or none, not '" + *verify + "'");
            commandOptionsSeen.push_back(arg == "--no-verify" ? arg : "--verify");
        } else if (arg == "--erase") {
            erase = true;
            commandOptionsSeen.push_back(arg);
        } else if (arg == "--twice" || arg == "--stamp") {
            (arg == "--twice" ? twice : stamp) = true;
            commandOptionsSeen.push_back(arg);
        } else if (arg == "--dat") {
            dats.push_back(takeValue(arg));
            commandOptionsSeen.push_back(arg);
        } else if (StartsWith(arg, "--dat=")) {
            dats.push_back(arg.substr(6));
            commandOptionsSeen.push_back("--dat");
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--queue") {
            queue = true;
        } else {
            std::size_t taken = 0;
            try {
                taken = ParseOutputOptionAt(args, i, cmd.display);
                if (taken == 0)
                    taken = ParsePortOptionAt(args, i, cmd.port);
            } catch (const std::invalid_argument& e) {
                throw CliUsageError(e.what());
            }
            if (taken == 0)
                throw CliUsageError("unknown option '" + arg + "'");
            i += taken - 1;
        }
    }

    if (help) {
        cmd.kind = CliCommandKind::Help;
        return cmd;
    }
    if (version) {
        cmd.kind = CliCommandKind::Version;
        return cmd;
    }
    if (words.empty())
        throw CliUsageError("no command given");
    try {
        CheckPortOptions(cmd.port);
    } catch (const std::invalid_argument& e) {
        throw CliUsageError(e.what());
    }

    const std::string& name = words[0];
    std::size_t wanted = 0;
    std::vector<std::string_view> allowed;
    if (name == "detect") {
        cmd.kind = CliCommandKind::Detect;
        wanted = 1;
    } else if (name == "read") {
        cmd.kind = CliCommandKind::Read;
        wanted = 2;
        allowed = {"--size", "-o", "--force", "--dat", "--twice", "--stamp"};
    } else if (name == "write") {
        cmd.kind = CliCommandKind::Write;
        wanted = 3;
        allowed = {"--verify", "--no-verify", "--erase"};
    } else if (name == "erase") {
        cmd.kind = CliCommandKind::Erase;
        wanted = 2;
    } else if (name == "list") {
        cmd.kind = CliCommandKind::List;
        wanted = 1;
    } else if (name == "doctor") {
        cmd.kind = CliCommandKind::Doctor;
        wanted = 1;
        if (json)
            throw CliUsageError("option --json does not apply to doctor");
    } else if (name == "identify") {
        cmd.kind = CliCommandKind::Identify;
        wanted = 2;  // and any more FILEs
        allowed = {"--dat"};
    } else {
        throw CliUsageError("unknown command '" + name + "'");
    }

    if (words.size() < wanted) {
        if (words.size() == 1 && wanted >= 2)
            throw CliUsageError(name + (cmd.kind == CliCommandKind::Identify ? ": missing the FILE" : ": missing rom or sram"));
        throw CliUsageError(name + ": missing the image FILE");
    }
    if (cmd.kind == CliCommandKind::Identify)
        cmd.files.assign(words.begin() + 1, words.end());
    else if (words.size() > wanted)
        throw CliUsageError(name + ": unexpected argument '" + words[wanted] + "'");
    for (const auto& seen : commandOptionsSeen) {
        bool ok = false;
        for (auto a : allowed)
            ok = ok || a == seen;
        if (!ok)
            throw CliUsageError("option " + seen + " does not apply to " + name);
    }

    if (wanted >= 2 && cmd.kind != CliCommandKind::Identify)
        cmd.memory = ParseMemory(name, words[1]);
    if (cmd.kind == CliCommandKind::Write)
        cmd.imageFile = words[2];
    if (size)
        cmd.sizeText = *size;
    cmd.output = output;
    cmd.force = force;
    cmd.verify = cmd.kind == CliCommandKind::Write && verify.value_or("full") != "none";
    cmd.verifyImageOnly = cmd.verify && verify == "image";
    cmd.erase = erase;
    cmd.json = json;
    cmd.queue = queue;
    // Only the commands that move blocks have a block to queue.
    if (queue && (cmd.kind == CliCommandKind::List || cmd.kind == CliCommandKind::Doctor ||
                  cmd.kind == CliCommandKind::Identify))
        throw CliUsageError("option --queue does not apply to " + name);
    cmd.dats = std::move(dats);
    cmd.twice = twice;
    cmd.stamp = stamp;
    for (const auto& dat : cmd.dats)
        if (dat.empty())
            throw CliUsageError("option --dat needs a file name");
    for (const auto& file : cmd.files)
        if (file.empty())
            throw CliUsageError("identify: a FILE name is empty");
    // The whole span, once; the game's size is found in what was read.
    if (cmd.kind == CliCommandKind::Read && cmd.sizeText == "auto") {
        cmd.sizeAuto = true;
        cmd.sizeText = std::to_string(MemorySpan(cmd.memory));
    }
    // Judged here, as the operation would, so that a size that is not a number
    // stops the program before the simulated cart's folder or the trace is made.
    // The window reads a negative size as "nothing"; a script that passes one has a fault to hear of.
    if (cmd.kind == CliCommandKind::Read) {
        std::int32_t value = 0;
        try {
            cmd.sizeText = CliSizeText(cmd.sizeText);
        } catch (const std::invalid_argument& e) {
            throw CliUsageError(e.what());
        }
        try {
            value = TextToInt(cmd.sizeText);
        } catch (const ConversionError& e) {
            throw CliUsageError(e.what());
        }
        if (value < 0)
            throw CliUsageError("--size " + cmd.sizeText + " is negative; give 0 or a size of at least 100 bytes");
    }
    if (cmd.output && cmd.output->empty())
        throw CliUsageError("option -o needs a file name");
    if (cmd.kind == CliCommandKind::Write && cmd.imageFile.empty())
        throw CliUsageError("write: the image FILE name is empty");
    return cmd;
}

std::string CliUsageText()
{
    // One screen (at most 50 lines); the manual page zrcart(1) has the rest.
    std::string text =
        "Usage: zrcart [options] detect|list|doctor\n"
        "       zrcart [options] read rom|sram [--size SIZE|auto] [-o FILE|FOLDER]\n"
        "              [--force] [--twice] [--stamp] [--dat LIST]...\n"
        "       zrcart [options] write rom|sram FILE [--erase] [--verify[=MODE]]\n"
        "       zrcart [options] erase rom|sram\n"
        "       zrcart [--dat LIST]... [--json] identify FILE...\n"
        "\n"
        "Commands:\n"
        "  detect                 tell whether the cart is present and show its title\n"
        "  read rom|sram          dump the cart's ROM or SRAM to a file\n"
        "    --size SIZE          bytes (4096, $1000, 0x1000) or 512K, 8M, 8MiB,\n"
        "                         64Mbit; rounded up to 2048 (default 2097152)\n"
        "    -o, --output FILE    the dump (default: the title plus .zr or .ram;\n"
        "                         inside FILE when it is a folder)\n"
        "    -f, --force          replace FILE if it exists\n"
        "    --size auto          read the whole span, keep only the game's first copy\n"
        "    --twice              read twice, keep it only when both reads agree\n"
        "    --stamp              the local time in the name: NAME_YYYY-MM-DD_HHMMSS.zr\n"
        "    --dat LIST           also look the dump up in this list (see identify)\n"
        "  write rom|sram FILE    program FILE into the ROM (repeated through 8 MiB)\n"
        "                         or the SRAM, then read it back and compare\n"
        "    --erase              erase the memory first (flash only clears bits)\n"
        "    --verify=MODE        full: read back every block (the default; 12.3 s for\n"
        "                         the ROM), image: its first copy, none: no read-back\n"
        "  erase rom|sram         erase the ROM (about 41 s) or the SRAM (2 s)\n"
        "  list                   show each attached cart's path, USB bus and port\n"
        "  doctor                 say step by step why the cart is not seen, and the fix\n"
        "  identify FILE...       each file's size, checksums, game size, and whether a\n"
        "                         known-good list (--dat, $XDG_DATA_HOME/zrcart/dat) has\n"
        "\n"
        "Options:\n"
        "  -h, --help             show this help (--version: the version)\n"
        "  --json                 standard output holds one JSON object instead\n"
        "  --queue                send each command and its block back to back\n";
    text += OutputOptionsHelp();
    text += PortOptionsHelp();
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text +=
        "The log on stdout, the rest on stderr; Ctrl-C cancels at the next block.\n"
        "Exit status: 0 done, 1 not done, 2 a usage error. More in zrcart(1).\n";
    return text;
}

}  // namespace zr
