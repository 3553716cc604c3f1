/*
 * Pins down how zrcart's argument list becomes a CliCommand, and which lists are refused with a
 * CliUsageError. The tests hand argument vectors straight to the parser and look at the returned
 * fields or at the error's text; no process is started. Tests of single options spell out their
 * arguments, while the wider ones run over tables: the rows written here, or the program's own
 * command and option tables. For the latter, a sample value and command per option, together with
 * a text form of the parsed settings, let one loop compare two spellings of the same option. A new
 * option that needs a value therefore needs a sample here and a place in that text.
 */
#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace zr {
namespace {

// Takes the vector by value so that a test can pass a braced list directly and read a field of the
// returned command in the same expression.
CliCommand Parse(std::vector<std::string> args)
{
    return ParseCliArgs(args);
}

TEST(CliArgs, ReadTakesItsOptionsInAnyPlaceAndKeepsSizeTextVerbatim)
{
    // The -o and its value stand between the command and its operand. The parser has to consume
    // "x.zr" as the option's value, or it would meet it where it expects rom or sram.
    const auto cmd = Parse({"--simulate", "read", "-o", "x.zr", "sram", "--size", "$0800", "--force"});
    EXPECT_EQ(cmd.kind, CliCommandKind::Read);
    EXPECT_EQ(cmd.memory, MemoryKind::Sram);
    EXPECT_EQ(cmd.sizeText, "$0800");
    // ASSERT rather than EXPECT, because the next line dereferences the optional: the test has to
    // stop here when no output was set.
    ASSERT_TRUE(cmd.output);
    EXPECT_EQ(*cmd.output, "x.zr");
    EXPECT_TRUE(cmd.force);
    EXPECT_TRUE(cmd.port.sim.simulate);

    // Without --size: the ROM's game whole (as auto), the SRAM whole and uncut.
    const auto plain = Parse({"read", "rom"});
    EXPECT_EQ(plain.memory, MemoryKind::Rom);
    EXPECT_EQ(plain.sizeText, "8388608");
    // The size text is filled in even when no --size was given, so the text alone does not tell a
    // default from a request; sizeAuto does. For SRAM the default is a plain size and the flag
    // stays false.
    EXPECT_TRUE(plain.sizeAuto);
    const auto plainSram = Parse({"read", "sram"});
    EXPECT_EQ(plainSram.sizeText, "32768");
    EXPECT_FALSE(plainSram.sizeAuto);
    EXPECT_FALSE(plain.output);
    EXPECT_FALSE(plain.force);

    // A short option may carry its value with no separator: what follows the "-o" is the value, so
    // "-oa.bin" gives "a.bin".
    EXPECT_EQ(*Parse({"read", "rom", "-oa.bin"}).output, "a.bin");
    EXPECT_EQ(*Parse({"read", "rom", "--output=b.bin"}).output, "b.bin");
    EXPECT_EQ(Parse({"read", "rom", "--size=$2000"}).sizeText, "$2000");
    // The size box takes leading blanks too; the text goes to the operation as given.
    EXPECT_EQ(Parse({"read", "rom", "--size", " 120"}).sizeText, " 120");
}

TEST(CliArgs, WriteEraseDetectAndTheDoubleDash)
{
    const auto write = Parse({"write", "rom", "img.bin", "--verify", "--sim-timing=fullspeed", "--simulate"});
    EXPECT_EQ(write.kind, CliCommandKind::Write);
    EXPECT_EQ(write.imageFile, "img.bin");
    EXPECT_TRUE(write.verify);
    EXPECT_EQ(write.port.sim.timing, sim::Timing::FullSpeed);

    // Without the "--" this argument would read as -o with the value "dd name", as "-oa.bin" does
    // above. After it, a leading dash has no meaning and the text is the image file.
    EXPECT_EQ(Parse({"write", "sram", "--", "-odd name"}).imageFile, "-odd name");
    EXPECT_EQ(Parse({"erase", "sram"}).memory, MemoryKind::Sram);
    EXPECT_EQ(Parse({"detect"}).kind, CliCommandKind::Detect);
    // A help request overrides the command it stands with, so the kind is Help and not Detect.
    EXPECT_EQ(Parse({"detect", "--help"}).kind, CliCommandKind::Help);
    EXPECT_EQ(Parse({"--version"}).kind, CliCommandKind::Version);
}

TEST(CliArgs, WriteVerifiesUnlessToldNotAndListJsonAndDevice)
{
    EXPECT_TRUE(Parse({"write", "rom", "img.bin"}).verify);
    EXPECT_FALSE(Parse({"write", "rom", "img.bin", "--no-verify"}).verify);
    EXPECT_TRUE(Parse({"--no-verify", "write", "rom", "img.bin", "--verify"}).verify);  // the last one counts
    struct VerifyCase {
        const char* arg;
        bool verify, imageOnly;
    };
    for (const VerifyCase c : {VerifyCase{"--verify=full", true, false}, VerifyCase{"--verify=image", true, true},
                               VerifyCase{"--verify=none", false, false}, VerifyCase{"--no-verify", false, false},
                               VerifyCase{"--verify", true, false}}) {
        // Every row comes after a --verify=image, so the later option must set both fields, not
        // just its own. A plain --verify, for example, has to turn imageOnly back to false; if it
        // only set verify to true, the image mode would linger and the row would fail.
        const CliCommand cmd = Parse({"write", "rom", "img.bin", "--verify=image", c.arg});
        EXPECT_EQ(cmd.verify, c.verify) << c.arg;
        EXPECT_EQ(cmd.verifyImageOnly, c.imageOnly) << c.arg;
    }
    EXPECT_THROW(Parse({"write", "rom", "img.bin", "--verify=some"}), CliUsageError);
    EXPECT_THROW(Parse({"read", "rom", "--verify=image"}), CliUsageError);
    EXPECT_FALSE(Parse({"write", "rom", "img.bin"}).erase);
    // --erase is a flag, so the argument after it is still the image file and not its value.
    EXPECT_TRUE(Parse({"write", "sram", "--erase", "img.bin"}).erase);

    const auto list = Parse({"--json", "list", "--device", "path #1", "--simulate"});
    EXPECT_EQ(list.kind, CliCommandKind::List);
    EXPECT_TRUE(list.json);
    EXPECT_EQ(list.port.device, "path #1");
    EXPECT_TRUE(list.port.sim.simulate);
    EXPECT_FALSE(Parse({"detect"}).json);
    EXPECT_FALSE(Parse({"detect"}).queue);
    EXPECT_TRUE(Parse({"read", "rom", "--queue"}).queue);
    EXPECT_TRUE(Parse({"--queue", "write", "rom", "img.bin"}).queue);
}

TEST(CliArgs, UsageErrorsNameTheProblem)
{
    struct Case {
        std::vector<std::string> args;
        // A part of the message, not the whole: the row passes when the error's text contains it,
        // so the wording around it may change freely.
        std::string mentions;
    };
    // An option with nothing after it and one with an empty value are different errors. "--size"
    // at the end is reported as the option itself, while "--size=" passes the empty text on to the
    // number check, which quotes it as ''.
    const std::vector<Case> cases = {
        {{}, "no command"},
        {{"dump", "rom"}, "dump"},
        {{"read"}, "rom or sram"},
        {{"read", "flash"}, "flash"},
        {{"erase"}, "rom or sram"},
        {{"write", "rom"}, "FILE"},
        {{"detect", "extra"}, "extra"},
        {{"read", "rom", "x"}, "x"},
        {{"--frobnicate", "detect"}, "--frobnicate"},
        {{"read", "rom", "--size"}, "--size"},
        {{"read", "rom", "-o"}, "-o"},
        {{"read", "rom", "--verify"}, "--verify"},
        {{"write", "rom", "f", "--force"}, "--force"},
        {{"detect", "--size", "8192"}, "--size"},
        {{"erase", "rom", "-o", "x"}, "-o"},
        {{"--sim-timing=warp", "detect"}, "warp"},
        {{"read", "rom", "--size", "abc"}, "'abc' is not a valid integer value"},
        {{"read", "rom", "--size="}, "'' is not a valid integer value"},
        {{"read", "rom", "--size", "-5"}, "--size -5 is negative"},
        {{"read", "sram", "--size=-$800"}, "--size -$800 is negative"},
        {{"erase", "rom", "--erase"}, "--erase"},
        {{"read", "rom", "--no-verify"}, "--no-verify"},
        {{"list", "rom"}, "rom"},
        {{"detect", "--device"}, "--device"},
        {{"--queue", "list"}, "--queue does not apply to list"},
        {{"doctor", "--queue"}, "--queue does not apply to doctor"},
        {{"--queue", "identify", "f"}, "--queue does not apply to identify"},
        {{"--progress=fast", "detect"}, "auto, always, never or json, not 'fast'"},
        {{"detect", "--progress"}, "--progress"},
        {{"detect", "--log"}, "--log"},
        {{"--log=", "detect"}, "--log needs a file name"},
        {{"read", "rom", "--size", "8MB"}, "8M, 8MiB, 64Mbit"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        try {
            // The result is dropped because only the exception matters. Returning normally leads
            // to the failure on the next line, which is not fatal, so the remaining rows still
            // run.
            ParseCliArgs(c.args);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const CliUsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << joined << "-> " << e.what();
        }
    }
}

TEST(CliArgs, ProgressQuietVerboseAndLogStandAnywhere)
{
    // "json" stands where the memory operand could be, so this also shows that --progress takes
    // the next argument before operands are counted; "rom" is still found after it.
    const auto cmd = Parse({"read", "--progress", "json", "rom", "-q", "--log", "run.log"});
    EXPECT_EQ(cmd.display.progress, ProgressMode::Json);
    EXPECT_TRUE(cmd.display.Quiet());
    EXPECT_EQ(cmd.display.logFile, "run.log");
    EXPECT_EQ(cmd.memory, MemoryKind::Rom);

    EXPECT_EQ(Parse({"--progress=always", "detect"}).display.progress, ProgressMode::Always);
    EXPECT_EQ(Parse({"--progress=never", "detect"}).display.progress, ProgressMode::Never);
    EXPECT_EQ(Parse({"detect"}).display.progress, ProgressMode::Auto);
    EXPECT_EQ(Parse({"detect"}).display.verbosity, Verbosity::Normal);
    EXPECT_TRUE(Parse({"-q", "--verbose", "detect"}).display.Verbose());  // the last one counts
    EXPECT_EQ(Parse({"--log=a b.txt", "list"}).display.logFile, "a b.txt");
}


// A value each option takes, and a command it applies to.
struct Sample {
    // Must differ from what the command has without the option, since a test below expects the
    // settings to change when it is added.
    std::string value;
    // Must parse by itself, without the option, because it is also used as the baseline. This is
    // why the --sim- options and --trace bring --simulate along.
    std::vector<std::string> command;
};
// Keyed by the long name as the option table spells it. The test for repeated options walks this
// map too, so an entry added here is also checked for being given twice.
const std::map<std::string, Sample, std::less<>> kSamples = {
    {"--size", {"4096", {"read", "rom"}}},       {"--output", {"x.zr", {"read", "rom"}}},
    {"--dat", {"a.dat", {"identify", "f"}}},     {"--progress", {"never", {"detect"}}},
    {"--log", {"run.log", {"detect"}}},          {"--sim-timing", {"fullspeed", {"--simulate", "detect"}}},
    {"--sim-fault", {"short@3", {"--simulate", "detect"}}}, {"--sim-erase-time", {"2.5", {"--simulate", "detect"}}},
    {"--trace", {"t.txt", {"--simulate", "detect"}}},       {"--timeout", {"0.25", {"detect"}}},
    {"--device", {"path #1", {"detect"}}},      {"--erase-timeout", {"60", {"erase", "rom"}}},
};

// What the options set, side by side.
std::string Settings(const CliCommand& c)
{
    // Absent values become "-" or -1, so that unset differs from set: "--erase-timeout 60" turns
    // the last part from -1 into 60. An option whose field is missing from this text would look as
    // if it had no effect. The --dat lists and the faults appear only as counts, so a change in
    // their content does not show.
    std::string s = c.sizeText + "|" + c.output.value_or("-") + "|" + std::to_string(c.dats.size()) + "|" +
                    std::to_string(static_cast<int>(c.display.progress)) + "|" + c.display.logFile.value_or("-") +
                    "|" + std::to_string(static_cast<int>(c.port.sim.timing)) + "|" +
                    std::to_string(c.port.sim.faults.size()) + "|" +
                    (c.port.sim.traceFile ? c.port.sim.traceFile->string() : "-") + "|" +
                    std::to_string(c.port.sim.eraseTime.value_or(std::chrono::milliseconds(-1)).count()) + "|" +
                    std::to_string(c.port.timeout.count()) + "|" + c.port.device.value_or("-") + "|" +
                    std::to_string(c.eraseTimeout.value_or(-1));
    return s;
}

std::vector<std::string> With(std::vector<std::string> command, std::initializer_list<std::string> more)
{
    // The command is a copy, so the sample it came from stays as it was for the next use.
    command.insert(command.end(), more);
    return command;
}

// Every option that takes a value takes it apart or after "=", alike; without
// it the message is worded one way.
TEST(CliArgs, EveryValueTakesBothSyntaxesAndNeedsItWordedOneWay)
{
    for (const OptionUse& use : EveryCliOption()) {
        if (use.info->takes != OptionTakes::Value)
            continue;
        const std::string name(use.info->name);
        const auto sample = kSamples.find(name);
        // Fatal, because the lines below read the entry that was found; going on with the end
        // iterator would be undefined. The options after the missing one are then not checked in
        // this run.
        ASSERT_NE(sample, kSamples.end()) << name << " has no sample here";
        const auto& [value, command] = sample->second;
        const CliCommand apart = Parse(With(command, {name, value}));
        const CliCommand joined = Parse(With(command, {name + "=" + value}));
        EXPECT_EQ(Settings(apart), Settings(joined)) << name;
        // Guards the comparison above, which would also hold if both spellings were accepted and
        // ignored.
        EXPECT_NE(Settings(apart), Settings(Parse(command))) << name;
        try {
            // The option comes last here, so there is no following argument that could be taken
            // for its value.
            Parse(With(command, {name}));
            ADD_FAILURE() << name << " was taken without its value";
        } catch (const CliUsageError& e) {
            EXPECT_EQ(std::string(e.what()), "option " + name + " needs a value: " + name + " " +
                                                 std::string(use.info->valueName));
        }
    }
    EXPECT_EQ(Parse({"read", "rom", "-ob"}).output, "b");
    // A value that is no file's name is taken as it is, then judged.
    try {
        Parse({"read", "rom", "--size", "-5"});
        ADD_FAILURE() << "--size -5 was taken";
    } catch (const CliUsageError& e) {
        EXPECT_EQ(std::string(e.what()), "--size -5 is negative; give 0 or a size of at least 100 bytes");
    }
}

// A file's name that looks like an option is one given in its place, and "-"
// is no standard stream here: both refused, for every option that names a
// file, with the way to name such a file.
TEST(CliArgs, AFileNameThatLooksLikeAnOptionIsRefused)
{
    const struct Case {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"--log", "-q", "detect"}, "option --log needs a FILE, not '-q' (for a name that begins with '-', write ./-q)"},
        {{"--log=-v", "detect"}, "option --log needs a FILE, not '-v'"},
        {{"read", "rom", "-o", "-"}, "option -o needs a FILE, not '-' (for a name that begins with '-', write ./-)"},
        {{"read", "rom", "-o-"}, "option -o needs a FILE, not '-'"},
        {{"read", "rom", "--output", "--size"}, "option --output needs a FILE, not '--size'"},
        {{"read", "rom", "--dat", "-f"}, "option --dat needs a LIST, not '-f'"},
        {{"--simulate", "--trace", "-q", "detect"}, "option --trace needs a FILE, not '-q'"},
        {{"--simulate=-v", "detect"}, "option --simulate needs a DIR, not '-v'"},
        {{"--device", "--json", "detect"}, "option --device needs a PATH, not '--json'"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.args);
            // Reads the second argument unchecked, so a row in this table needs at least two.
            ADD_FAILURE() << c.args[0] << " " << c.args[1] << " was taken";
        } catch (const CliUsageError& e) {
            // The message is cut to the row's length before comparing, so a row may stop before
            // the hint in parentheses. The rows that spell it out check it as well.
            EXPECT_EQ(std::string(e.what()).substr(0, c.refusal.size()), c.refusal);
        }
    }
    // The suggested spelling has to work, and the name is kept as typed, with the "./" still on
    // it.
    EXPECT_EQ(Parse({"read", "rom", "-o", "./-"}).output, "./-");
    EXPECT_EQ(Parse({"--log", "./-q", "detect"}).display.logFile, "./-q");
}

// A second one of an option that takes one value is a usage error (the first
// would be lost); --dat and --sim-fault gather, --simulate and --device name
// one more cart each, -q/-v and the --verify modes take the last, a flag given
// twice says the same.
TEST(CliArgs, AnOptionGivenTwiceThatCannotRepeatIsAUsageError)
{
    for (const auto& [name, sample] : kSamples) {
        // Mixes both spellings, as in "read rom --size=4096 --size 4096", so a repeat must be
        // noticed across them, and even when both values are the same.
        const auto args = With(sample.command, {name + "=" + sample.value, name, sample.value});
        if (name == "--dat" || name == "--sim-fault" || name == "--device") {
            EXPECT_NO_THROW(Parse(args)) << name;
            continue;
        }
        try {
            Parse(args);
            ADD_FAILURE() << name << " was taken twice";
        } catch (const CliUsageError& e) {
            EXPECT_EQ(std::string(e.what()), "option " + name + " is given twice; give it once");
        }
    }
    // The first cart is not among moreCarts, so two folders leave one entry there. A bare
    // --simulate counts as the first cart in the same way, which makes B the front entry on the
    // next line.
    EXPECT_EQ(Parse({"--simulate=A", "--simulate=B", "detect"}).port.sim.moreCarts.size(), 1u);
    EXPECT_EQ(Parse({"--simulate", "--simulate=B", "detect"}).port.sim.moreCarts.front(), std::filesystem::path("B"));
    EXPECT_EQ(Parse({"--device=p", "--device", "q", "detect"}).port.moreDevices, std::vector<std::string>{"q"});
    // One folder, one cart: given twice, its lock would hold the second off.
    EXPECT_THROW(Parse({"--simulate=A", "--simulate=./A", "detect"}), CliUsageError);
    // -o and --output are two names of one option, so using both counts as giving it twice.
    EXPECT_THROW(Parse({"read", "rom", "-o", "a", "--output=b"}), CliUsageError);
    EXPECT_EQ(Parse({"identify", "f", "--dat", "a", "--dat=b"}).dats, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Parse({"--simulate", "--sim-fault=absent", "--sim-fault", "short@2", "detect"}).port.sim.faults.size(), 2u);
    EXPECT_TRUE(Parse({"read", "rom", "--force", "-f", "--twice", "--twice"}).force);
    EXPECT_TRUE(Parse({"-v", "-q", "-v", "detect"}).display.Verbose());
}

// Every option a command takes is honoured by it; the others are refused,
// exit 2, rather than taken and ignored: doctor's steps are its result (no
// -q), only the operations show progress, identify reports its files alone.
TEST(CliArgs, AnOptionACommandWouldIgnoreIsRefused)
{
    const struct Case {
        std::vector<std::string> args;
        std::string refusal;  // "": taken
    } cases[] = {
        {{"identify", "--log", "x.log", "a.zr"}, "option --log does not apply to identify"},
        {{"identify", "-q", "a.zr"}, "option -q does not apply to identify"},
        {{"identify", "--verbose", "a.zr"}, "option --verbose does not apply to identify"},
        {{"identify", "--progress=never", "a.zr"}, "option --progress does not apply to identify"},
        {{"doctor", "-q"}, "option -q does not apply to doctor"},
        {{"--quiet", "doctor"}, "option --quiet does not apply to doctor"},
        {{"doctor", "--progress", "json"}, "option --progress does not apply to doctor"},
        {{"list", "--progress=always"}, "option --progress does not apply to list"},
        {{"read", "rom", "--erase-timeout=60"}, "option --erase-timeout does not apply to read"},
        {{"detect", "--erase-timeout", "60"}, "option --erase-timeout does not apply to detect"},
        {{"write", "rom", "f", "--erase-timeout", "60"}, "option --erase-timeout applies to write only with --erase"},
        // Taken, and each does what it says there.
        {{"doctor", "--log", "d.log", "-v"}, ""},
        {{"list", "-q", "--log=l.log"}, ""},
        {{"erase", "rom", "--erase-timeout", "60"}, ""},
        {{"write", "rom", "f", "--erase", "--erase-timeout=60"}, ""},
        {{"identify", "--json", "--dat", "a.dat", "a.zr"}, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        try {
            Parse(c.args);
            // Reached only when the arguments were accepted, which is right only for a row with an
            // empty refusal. The catch below covers the reverse: an error on such a row is
            // compared with "" and fails.
            EXPECT_EQ(c.refusal, "") << joined << "was taken";
        } catch (const CliUsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.refusal) << joined;
        }
    }
}

TEST(CliArgs, TheSharedOptionsDoNotApplyToIdentify)
{
    // The option stands before the command word, so it cannot be judged until the command is
    // known; the message must still name identify.
    for (const std::string arg : {"--simulate", "--timeout=2", "--device=p"}) {
        try {
            Parse({arg, "identify", "f"});
            ADD_FAILURE() << arg;
        } catch (const CliUsageError& e) {
            EXPECT_NE(std::string(e.what()).find("does not apply to identify"), std::string::npos) << e.what();
        }
    }
}

// The help is made from the tables: each text whole, the identify line's too.
TEST(CliArgs, TheHelpHoldsEveryTextOfTheTablesWhole)
{
    std::string help;
    for (char c : CliUsageText()) {  // lines joined, the column's indents left out
        c = c == '\n' ? ' ' : c;
        // Keeps a space only if the text so far does not already end in one, so a line break with
        // its indent shrinks to a single space: "a", a newline and four spaces, then "b" become "a
        // b".
        if (c != ' ' || help.empty() || help.back() != ' ')
            help += c;
    }
    // Turns line breaks into spaces but does not shrink runs of them. A table text with two spaces
    // in a row, or with an indent after a line break, would therefore not be found in the help.
    const auto flat = [](std::string_view text) {
        std::string s;
        for (const char c : text)
            s += c == '\n' ? ' ' : c;
        return s;
    };
    for (const CommandInfo& command : CommandTable())
        EXPECT_NE(help.find(flat(command.help)), std::string::npos) << command.name;
    for (const OptionUse& use : EveryCliOption())
        EXPECT_NE(help.find(flat(use.info->help)), std::string::npos) << use.info->name;
    // The phrase runs on from the closing parenthesis into --strict, so it also fails if anything
    // comes between the two.
    EXPECT_NE(help.find("in known-good lists (--dat, $XDG_DATA_HOME/zrcart/dat) --strict"), std::string::npos) << help;
}

}  // namespace
}  // namespace zr
