// How much the command line says and where: --progress, -q, -v and --log.
#include "cli/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"

namespace zr {
namespace {

using test::ReadBytes;
using test::SplitLines;
using test::TempFolder;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;

// The command line in process on the test's own clock: the simulated erase
// and its pauses, and the full-speed link model, take no real time.
class CliOutputTest : public ::testing::Test {
protected:
    // Takes args by value because it puts --simulate=FOLDER/sim in front of them. Runs within one
    // test share that folder and the one clock, so the cart's memories and the time carry over
    // from run to run. Pass terminal as true only where the output for a terminal is wanted.
    CliRun Run(std::vector<std::string> args, bool terminal = false)
    {
        args.insert(args.begin(), "--simulate=" + (folder / "sim").string());
        cancel = 0;  // each run is a process of its own, its Ctrl-C flag clear at the start
        return test::RunCaught(args, clock, terminal, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
        });
    }
    std::string At(const std::string& name) const { return (folder / name).string(); }
    // Reads in binary, so line endings stay as they were written. A file that is missing gives an
    // empty string, which then fails the caller's substring check.
    std::string FileText(const std::string& name) const
    {
        std::ifstream in(At(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder;
    ManualClock clock;
    volatile std::sig_atomic_t cancel = 0;
};

// Picks the progress objects out of stderr, where they share the stream with ordinary messages: a
// line counts only if it opens with a brace. Such a line that is not valid JSON throws from parse
// and so fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& err)
{
    std::vector<nlohmann::json> objects;
    for (const auto& line : SplitLines(err))
        if (!line.empty() && line.front() == '{')
            objects.push_back(nlohmann::json::parse(line));
    return objects;
}

TEST_F(CliOutputTest, JsonProgressCoversTheWriteItsVerifyAndTheErase)
{
    WriteBytes(At("img.bin"), std::vector<std::uint8_t>(64 * 1024, 0x5A));
    // The full-speed link model moves the test's clock as bytes go over, which gives the rate
    // checked below a time to be worked out from.
    const auto run = Run({"--sim-timing=fullspeed", "--progress=json", "write", "sram", "img.bin", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto objects = JsonLines(run.err);
    std::set<std::string> ended;
    for (const auto& o : objects) {
        for (const char* key : {"phase", "total", "elapsed", "ended"})
            EXPECT_TRUE(o.contains(key)) << o.dump();
        // Only a phase's closing object must carry the full count and a rate. The write and its
        // verify each end at 64 * 1024 = 65536 bytes.
        if (o["ended"] == true) {
            ended.insert(o["phase"].get<std::string>());
            EXPECT_EQ(o["bytes"], 64 * 1024) << o.dump();
            EXPECT_GT(o["rate"].get<double>(), 0.0) << o.dump();
        }
    }
    // The whole set is compared, so a phase missing and a phase too many both fail.
    EXPECT_EQ(ended, (std::set<std::string>{"write", "verify"})) << run.err;
    // The log stays on stdout, unchanged.
    EXPECT_THAT(run.out, HasSubstr("Write size 65536 is done.\n"));

    // For the erase it is enough that its phase shows up; neither a byte count nor a closing
    // object is asked for.
    const auto erase = Run({"--progress=json", "erase", "rom"});
    ASSERT_EQ(erase.status, 0) << erase.err;
    std::set<std::string> phases;
    for (const auto& o : JsonLines(erase.err))
        phases.insert(o["phase"].get<std::string>());
    EXPECT_TRUE(phases.count("erase")) << erase.err;
}

TEST_F(CliOutputTest, AlwaysPrintsPlainLinesOffATerminalAndAutoStaysSilent)
{
    // 4 MiB at the full-speed link's rate takes some seconds on the test's clock.
    const auto always = Run({"--sim-timing=fullspeed", "--progress=always", "read", "rom", "--size", "4M", "-o", "a.zr"});
    ASSERT_EQ(always.status, 0) << always.err;
    std::vector<std::string> progress;
    for (const auto& line : SplitLines(always.err))
        if (line.rfind("read: ", 0) == 0)
            progress.push_back(line);
    // At 3 ms a block, 4 MiB is 2048 blocks or about 6.1 s, long enough for a line on the way
    // before the closing one.
    ASSERT_GE(progress.size(), 2u) << always.err;
    EXPECT_THAT(progress.back(), HasSubstr("read: 4194304 bytes in "));
    // A carriage return would mean a bar redrawn in place, which has no use in a file or a pipe.
    EXPECT_THAT(always.err, Not(HasSubstr("\r")));

    const auto plain = Run({"--sim-timing=fullspeed", "read", "rom", "--size", "1M", "-o", "b.zr"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_THAT(plain.err, Not(HasSubstr("read: "))) << "auto printed progress off a terminal";
    EXPECT_THAT(plain.err, Not(HasSubstr("\r")));
}

TEST_F(CliOutputTest, QuietKeepsOnlyErrorsAndTheResultAndVerboseAddsTheDeviceAndTimes)
{
    // Run as on a terminal, since off one there would be no bar even without -q and the check for
    // a carriage return would prove nothing.
    const auto quiet = Run({"-q", "read", "rom", "--size", "8K", "-o", "q.zr"}, true);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_THAT(quiet.err, Not(HasSubstr("Title:")));
    EXPECT_THAT(quiet.err, Not(HasSubstr("\r"))) << "a progress bar with -q";
    EXPECT_THAT(quiet.err, HasSubstr("CRC32: "));  // the result
    EXPECT_EQ(ReadBytes(At("q.zr")).size(), 8192u);

    // An error still shows.
    WriteBytes(At("q.zr"), {1});
    const auto refused = Run({"--quiet", "read", "rom", "--size", "8K", "-o", "q.zr"});
    EXPECT_EQ(refused.status, 1);
    // Without -q a refused dump puts "You should save file." on stdout; here that goes too, and
    // the reason is left to stderr.
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("already exists"));

    const auto verbose = Run({"-v", "--sim-timing=fullspeed", "read", "rom", "--size", "64K", "-o", "v.zr"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_THAT(verbose.out, HasSubstr("Read size 65536 is done."));
    EXPECT_THAT(verbose.err, HasSubstr("port: the simulated cart\n"));
    EXPECT_THAT(verbose.err, HasSubstr("device: \\\\?\\usb#vid_03eb&pid_0004#"));
    // This summary comes from -v alone: no --progress is given, and off a terminal the default
    // prints none.
    EXPECT_THAT(verbose.err, HasSubstr("read: 65536 bytes in "));
    EXPECT_THAT(verbose.err, HasSubstr(" KiB/s\n"));
    EXPECT_THAT(verbose.err, HasSubstr("zrcart: took "));
    // Without -v none of that.
    const auto normal = Run({"read", "rom", "--size", "8K", "-o", "n.zr"});
    EXPECT_THAT(normal.err, Not(HasSubstr("device: ")));
    EXPECT_THAT(normal.err, Not(HasSubstr("took")));
}

TEST_F(CliOutputTest, TheLogFileKeepsEveryLineAppendedWithTheDate)
{
    // The relative log name is resolved against io.folder, where FileText looks for it. The two
    // runs also cover both spellings, --log FILE and --log=FILE.
    const auto first = Run({"-q", "--log", "run.log", "read", "rom", "--size", "8K", "-o", "l.zr"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto second = Run({"--log=run.log", "detect"});
    ASSERT_EQ(second.status, 0) << second.err;

    const auto lines = SplitLines(FileText("run.log"));
    // Only the shape of the date and time is matched, not their values.
    const std::string date = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
    int runs = 0;
    bool sawTitle = false, sawReadDone = false, sawCrc = false, sawPresent = false;
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        // Each run opens its part of the log with one such header, so counting them tells an
        // appended log from an overwritten one: 2 against 1.
        if (line.rfind("== ", 0) == 0) {
            ++runs;
            // std::regex: gtest's own regular expressions are the simple kind on Windows.
            EXPECT_TRUE(std::regex_match(line, std::regex("== " + date + " zrcart .*"))) << line;
            continue;
        }
        // The mark after the date tells the streams apart: | stands before lines that belong to
        // stdout, such as "Read size", and ! before those of stderr, such as "Title:".
        EXPECT_TRUE(std::regex_match(line, std::regex(date + " [|!] .*"))) << line;
        // Each flag stays set once its line has been seen. The read's size and checksum come from
        // the -q run, the "is present!" line from the detect that follows.
        sawTitle = sawTitle || line.find("! Title: ZR DEMO CART") != std::string::npos;
        sawReadDone = sawReadDone || line.find("| Read size 8192 is done.") != std::string::npos;
        sawCrc = sawCrc || line.find("! CRC32: ") != std::string::npos;
        sawPresent = sawPresent || line.find("| ZR USB FLASH Cart is present!") != std::string::npos;
    }
    EXPECT_EQ(runs, 2) << "the second run did not append";
    // -q keeps the terminal quiet, not the log.
    EXPECT_TRUE(sawTitle && sawReadDone && sawCrc && sawPresent) << FileText("run.log");
}

// list and doctor keep their lines in the --log file as well, not only its header.
TEST_F(CliOutputTest, ListAndDoctorKeepTheirLinesInTheLog)
{
    const auto list = Run({"--log", "list.log", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(FileText("list.log"), HasSubstr("| " + SplitLines(list.out).front()));
    const auto doctor = Run({"--log=doctor.log", "doctor"});
    ASSERT_EQ(doctor.status, 0) << doctor.err;
    const auto lines = SplitLines(doctor.out);
    // Keeps the loop below from passing on output that is nearly empty.
    ASSERT_GT(lines.size(), 2u);
    for (const auto& line : lines) {
        if (!line.empty()) {
            EXPECT_THAT(FileText("doctor.log"), HasSubstr("| " + line));
        }
    }
}

TEST_F(CliOutputTest, ALogOverAnotherOfTheRunsFilesIsRefused)
{
    WriteBytes(At("img.bin"), {1, 2, 3});
    // The log clashes in turn with the dump, the same dump spelled through "./", the image to be
    // written, the simulated cart's own ROM file (Run keeps the cart in sim) and the trace. The
    // second case fails if names are compared as they were typed.
    const std::vector<std::vector<std::string>> clashes = {
        {"--log", "x.zr", "read", "rom", "-o", "x.zr"},
        {"--log", At("./x.zr"), "read", "rom", "-o", "x.zr"},
        {"--log", "img.bin", "write", "sram", "img.bin"},
        {"--log", At("sim/rom.bin"), "detect"},
        {"--trace=" + At("t.txt"), "--log", At("t.txt"), "detect"},
    };
    for (const auto& args : clashes) {
        const auto run = Run(args);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        // Status 2 is that of a usage error, as against 1 for an operation that failed.
        EXPECT_EQ(run.status, 2) << joined << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr("--log ")) << joined;
        EXPECT_THAT(run.err, HasSubstr("choose another file")) << joined;
    }
    // The image still holds its three bytes, so no log header was appended to it before the
    // refusal.
    EXPECT_EQ(ReadBytes(At("img.bin")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(CliOutputTest, TheHelpIsOneScreenAndNamesTheseOptions)
{
    std::ostringstream out, err;
    CliIo io{out, err, clock, false, &cancel, folder.Path()};
    const std::vector<std::string> args = {"--help"};
    // Calls RunCli directly, so that --help is the only argument, without the --simulate that Run
    // would add.
    ASSERT_EQ(RunCli(args, io), 0);
    const auto lines = SplitLines(out.str());
    // One screen is taken as at most 50 lines of at most 79 characters, which fit an 80-column
    // terminal without wrapping.
    EXPECT_LE(lines.size(), 50u) << out.str();
    for (const auto& line : lines)
        EXPECT_LT(line.size(), 80u) << line;
    for (const char* named : {"--progress=MODE", "-q, --quiet", "--verbose", "--log FILE", "8MiB", "64Mbit", "zrcart(1)"})
        EXPECT_THAT(out.str(), HasSubstr(named));
}

}  // namespace
}  // namespace zr
