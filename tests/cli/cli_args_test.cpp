#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr {
namespace {

CliCommand Parse(std::vector<std::string> args)
{
    return ParseCliArgs(args);
}

TEST(CliArgs, ReadTakesItsOptionsInAnyPlaceAndKeepsSizeTextVerbatim)
{
    const auto cmd = Parse({"--simulate", "read", "-o", "x.zr", "sram", "--size", "$0800", "--force"});
    EXPECT_EQ(cmd.kind, CliCommandKind::Read);
    EXPECT_EQ(cmd.memory, MemoryKind::Sram);
    EXPECT_EQ(cmd.sizeText, "$0800");
    ASSERT_TRUE(cmd.output);
    EXPECT_EQ(*cmd.output, "x.zr");
    EXPECT_TRUE(cmd.force);
    EXPECT_TRUE(cmd.port.sim.simulate);

    const auto plain = Parse({"read", "rom"});
    EXPECT_EQ(plain.memory, MemoryKind::Rom);
    EXPECT_EQ(plain.sizeText, "2097152");
    EXPECT_FALSE(plain.output);
    EXPECT_FALSE(plain.force);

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

    EXPECT_EQ(Parse({"write", "sram", "--", "-odd name"}).imageFile, "-odd name");
    EXPECT_EQ(Parse({"erase", "sram"}).memory, MemoryKind::Sram);
    EXPECT_EQ(Parse({"detect"}).kind, CliCommandKind::Detect);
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
        const CliCommand cmd = Parse({"write", "rom", "img.bin", "--verify=image", c.arg});
        EXPECT_EQ(cmd.verify, c.verify) << c.arg;
        EXPECT_EQ(cmd.verifyImageOnly, c.imageOnly) << c.arg;
    }
    EXPECT_THROW(Parse({"write", "rom", "img.bin", "--verify=some"}), CliUsageError);
    EXPECT_THROW(Parse({"read", "rom", "--verify=image"}), CliUsageError);
    EXPECT_FALSE(Parse({"write", "rom", "img.bin"}).erase);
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
        std::string mentions;
    };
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
            ParseCliArgs(c.args);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const CliUsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << joined << "-> " << e.what();
        }
    }
}

TEST(CliArgs, ProgressQuietVerboseAndLogStandAnywhere)
{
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

}  // namespace
}  // namespace zr
