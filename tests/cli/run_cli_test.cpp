#include "cli/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "platform/file.h"
#include "support/refusing_port.h"
#include "support/test_platform.h"
#include "core/checksum.h"
#include "core/clock.h"
#include "link/protocol.h"
#include "ops/operations.h"
#include "support/pattern.h"
#include "support/forwarding_port.h"

namespace zr {
namespace {

using test::LogDifference;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;

// Runs the command line in process on a clock of the test's own, so that
// Erase's pauses and the simulated erase take no real time.
class RunCliTest : public ::testing::Test {
protected:
    CliRun Run(const std::vector<std::string>& args, bool terminal = false)
    {
        cancel = 0;  // each run is a process of its own, its Ctrl-C flag clear at the start
        return test::RunCaught(args, *clock, terminal, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            io.makePort = makePort;
            io.standardStreamIs = standardStreamIs;
        });
    }
    std::string Sim() const { return "--simulate=" + (folder / "sim").string(); }
    std::string At(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
    ManualClock manualClock;
    Clock* clock = &manualClock;
    volatile std::sig_atomic_t cancel = 0;
    std::function<PortBundle(const PortOptions&, Clock&)> makePort;
    std::function<bool(int, const std::string&)> standardStreamIs;
};

using test::Pattern;

std::vector<std::string> ReadLog(const std::string& path, std::size_t bytes)
{
    return {"Reading...", "Save file: " + path, "Time: *", "Read size " + std::to_string(bytes) + " is done.",
            "Time: *", ""};
}

TEST_F(RunCliTest, DetectOnEachKindOfCart)
{
    struct Case {
        std::string fault;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", 0, "ZR USB FLASH Cart is present!\n\n"},
        {"absent", 1, "ZR USB FLASH Cart is not found!\n\n"},
        {"pipe-in-only", 1, "ZR USB FLASH Cart is not found!\n\n"},
        {"echo-corrupt", 1, "ZR USB FLASH Cart is not found!\n\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--simulate", "detect"};
        if (!c.fault.empty())
            args.insert(args.begin(), "--sim-fault=" + c.fault);
        const auto run = Run(args);
        EXPECT_EQ(run.status, c.status) << c.fault << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.fault;
        if (c.status == 0)
            EXPECT_THAT(run.err, HasSubstr("Title: ZR DEMO CART\n"));
        else
            EXPECT_THAT(run.err, Not(HasSubstr("Title:"))) << c.fault;
    }
}

TEST_F(RunCliTest, ReadWritesTheLogLinesAndTheDumpWithItsChecksums)
{
    const std::string path = At("x.zr");
    const auto run = Run({"--simulate", "read", "rom", "--size", "5000", "-o", "x.zr"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogDifference(run.out, ReadLog(path, 6144)), "");

    const auto dump = ReadBytes(path);
    ASSERT_EQ(dump.size(), 6144u);  // whole blocks

    EXPECT_THAT(run.err, HasSubstr(test::ChecksumLines(dump)));
    EXPECT_THAT(run.err, HasSubstr("Title: ZR DEMO CART\n"));
}

// The sums on stderr are those of the file as it is after the dump, also where
// --force replaced a longer file and where the dump is empty.
TEST_F(RunCliTest, TheDumpChecksumsAreThoseOfTheFileLeftBehind)
{
    struct Case {
        std::string size;
        std::size_t before;  // bytes of an older file under the name; 0: none
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"1048576", 0, 1048576},
        {"8192", 65536, 8192},
        {"0", 4096, 0},
    };
    for (const auto& c : cases) {
        const std::string name = "sums" + c.size + ".zr";
        std::vector<std::string> args = {"--simulate", "read", "rom", "--size", c.size, "-o", name};
        if (c.before > 0) {
            WriteBytes(At(name), std::vector<std::uint8_t>(c.before, 0xA5));
            args.push_back("--force");
        }
        const auto run = Run(args);
        ASSERT_EQ(run.status, 0) << c.size << "\n" << run.err;
        const auto dump = ReadBytes(At(name));
        ASSERT_EQ(dump.size(), c.after) << c.size;
        EXPECT_THAT(run.err, HasSubstr(test::ChecksumLines(dump))) << c.size;
    }
}

TEST_F(RunCliTest, ReadOffersTheTitleNameInTheFolderAndNeverReplacesWithoutForce)
{
    const auto first = Run({"--simulate", "read", "sram", "--size", "8192"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string path = At("ZR DEMO CART.ram");
    EXPECT_EQ(LogDifference(first.out, ReadLog(path, 8192)), "");
    ASSERT_EQ(ReadBytes(path).size(), 8192u);

    // Something of the user's own under that name stays as it was.
    const std::vector<std::uint8_t> mine = {1, 2, 3};
    WriteBytes(path, mine);
    const auto refused = Run({"--simulate", "read", "sram", "--size", "8192"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "You should save file.\n\n");
    EXPECT_THAT(refused.err, HasSubstr(path));
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    EXPECT_EQ(ReadBytes(path), mine);
    EXPECT_THAT(refused.err, Not(HasSubstr("CRC32")));

    const auto forced = Run({"--simulate", "read", "sram", "--size", "8192", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadBytes(path).size(), 8192u);
}

TEST_F(RunCliTest, ASizeThatIsNotANumberIsAUsageErrorThatTouchesNothing)
{
    for (const std::string size : {"lots", "", "0x", "4294967296"}) {
        const auto run = Run({"--simulate", "read", "rom", "--size", size, "-o", "x.zr"});
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_EQ(run.out, "") << size;
        EXPECT_THAT(run.err, HasSubstr("'" + size + "' is not a valid integer value")) << size;
        EXPECT_FALSE(std::filesystem::exists(At("x.zr"))) << size;
    }
    // Hexadecimal is a number.
    const auto hex = Run({"--simulate", "read", "rom", "--size", "$1000", "-o", "h.zr"});
    EXPECT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(ReadBytes(At("h.zr")).size(), 4096u);
}

// A dump that stops leaves the good file it was to replace as it was, and
// keeps the whole blocks it read as NAME.part; a whole one replaces it.
TEST_F(RunCliTest, ADumpCutShortExitsOneNeverSaysDoneAndKeepsTheOldFile)
{
    const std::vector<std::uint8_t> good = Pattern(5000, 7);
    for (const std::string fault : {"unplug@20", "short@22"}) {
        SCOPED_TRACE(fault);
        const std::string name = "cut-" + fault.substr(0, 5) + ".zr";
        WriteBytes(At(name), good);
        const auto run =
            Run({"--simulate", "--sim-fault=" + fault, "read", "rom", "--size", "32768", "-o", name, "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.out, Not(HasSubstr("is done.")));
        EXPECT_THAT(run.out, HasSubstr("Reading...\n"));
        EXPECT_THAT(run.err, Not(HasSubstr("CRC32")));
        EXPECT_EQ(ReadBytes(At(name)), good);
        const auto part = ReadBytes(At(name) + ".part");
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), 32768u);
        EXPECT_EQ(part.size() % 2048, 0u);
        EXPECT_THAT(run.err, HasSubstr("the " + std::to_string(part.size()) + " bytes read are kept in " + At(name) +
                                       ".part"));
        // A part file never replaces one: the second takes the next free name.
        const auto json = nlohmann::json::parse(
            Run({"--json", "--simulate", "--sim-fault=" + fault, "read", "rom", "--size", "32768", "-o", name,
                 "--force"})
                .out);
        EXPECT_EQ(json["part_file"], At(name) + ".1.part");
        EXPECT_EQ(json["bytes"], part.size());
        EXPECT_EQ(ReadBytes(At(name)), good);
        EXPECT_EQ(ReadBytes(At(name) + ".part"), part);
    }
    ASSERT_EQ(Run({"--simulate", "read", "rom", "--size", "8192", "-o", "cut-unplu.zr", "--force"}).status, 0);
    EXPECT_EQ(ReadBytes(At("cut-unplu.zr")).size(), 8192u);
    // Nothing of the dump's own is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cut-short.zr", "cut-short.zr.1.part", "cut-short.zr.part",
                                               "cut-unplu.zr", "cut-unplu.zr.1.part", "cut-unplu.zr.part"}));
}

TEST_F(RunCliTest, ADumpFileThatCannotBeCreatedExitsOne)
{
    const auto run = Run({"--simulate", "read", "rom", "--size", "8192", "-o", "no/such/folder/x.zr"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, Not(HasSubstr("is done.")));
    EXPECT_THAT(run.err, Not(HasSubstr("CRC32")));
    EXPECT_FALSE(std::filesystem::exists(At("no")));
}

// The log's "Error: file is not exists" names no reason; stderr must.
TEST_F(RunCliTest, ADumpFileThatCannotBeCreatedIsExplainedOnStderr)
{
    WriteBytes(At("plain"), {1});
    std::filesystem::create_directory(At("dir"));
    // -o FOLDER names the default name inside it: a folder there is no file.
    std::filesystem::create_directory(At("dir/ZR DEMO CART.zr"));
    std::filesystem::create_directory(At("locked"));
    // Not for root, and not where folders have no permission bits.
    const bool lockedHolds = test::LockFolder(At("locked")) && !platform::MayCreateFilesIn(At("locked"), nullptr);

    struct Case {
        std::string output;
        std::string reason;
    };
    std::vector<Case> cases = {
        // Named with the system's own separators, as it gives the absolute name.
        {"no/such/x.zr", "the folder " + At(std::filesystem::path("no/such").make_preferred().string()) + " does not exist"},
        {"plain/x.zr", At("plain") + " is not a folder"},
        {"dir", (folder / "dir" / "ZR DEMO CART.zr").string() + " is not a regular file"},
    };
    if (!*test::kNoNameTooLongReason)
        cases.push_back(
            {std::string(300, 'n') + ".zr", "cannot create " + At(std::string(300, 'n') + ".zr") + " (File name too long)"});
    if (lockedHolds)
        cases.push_back({"locked/x.zr", "cannot create files in " + At("locked") + " (Permission denied)"});
    for (const auto& c : cases) {
        const auto run = Run({"--simulate", "read", "rom", "--size", "8192", "-o", c.output, "--force"});
        EXPECT_EQ(run.status, 1) << c.output;
        EXPECT_EQ(run.out, "Reading...\nError: file is not exists\n\n") << c.output;
        EXPECT_THAT(run.err, HasSubstr("zrcart: " + c.reason + "\n")) << c.output;
        // A script is given the same reason, not the log's.
        const auto json = nlohmann::json::parse(
            Run({"--json", "--simulate", "read", "rom", "--size", "8192", "-o", c.output, "--force"}).out);
        EXPECT_EQ(json["error"], "zrcart: " + c.reason) << c.output;
    }
    test::UnlockFolder(At("locked"));
    EXPECT_EQ(ReadBytes(At("plain")), std::vector<std::uint8_t>{1});

    // A dump that stops later has its reason in the log already.
    const auto cut = Run({"--simulate", "--sim-fault=unplug@12", "read", "rom", "--size", "8192", "-o", "cut.zr"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_THAT(cut.err, Not(HasSubstr("folder")));
    EXPECT_THAT(cut.err, Not(HasSubstr("regular file")));
}

TEST_F(RunCliTest, WriteReportsTheImageChecksums)
{
    WriteBytes(At("abc.bin"), {'a', 'b', 'c'});
    const auto run = Run({"--simulate", "write", "sram", "abc.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogDifference(run.out, {"Open file: " + At("abc.bin"), "Time is *", "Writing...",
                                      "Write size 2048 is done.", "Time is *", ""}),
              "");
    // The well-known digests of "abc".
    EXPECT_THAT(run.err, HasSubstr("CRC32: 352441c2\nSHA-1: a9993e364706816aba3e25717850c26c9cd0d89d\n"
                                   "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("go to the cart")));
}

// The ROM takes the first 8 MiB of a longer image; the sums are of the bytes
// sent, and stderr says the rest was left out. The SRAM takes an image whole.
TEST_F(RunCliTest, WriteOfALongerImageSaysItWasCutAndSumsWhatWasSent)
{
    const auto image = Pattern(RomWriteSpan + 5000, 9);
    WriteBytes(At("long.bin"), image);
    const auto rom = Run({"--simulate", "write", "rom", "long.bin", "--no-verify"});  // the demo ROM is not erased
    ASSERT_EQ(rom.status, 0) << rom.err;
    EXPECT_THAT(rom.err, HasSubstr("zrcart: the file holds 8393608 bytes; only its first 8388608 go to the cart\n"));
    EXPECT_THAT(rom.err, HasSubstr(test::ChecksumLines({image.begin(), image.begin() + RomWriteSpan})));
    EXPECT_THAT(rom.out, HasSubstr("Write size 8388608 is done.\n"));

    const auto small = Pattern(3000, 4);
    WriteBytes(At("small.bin"), small);
    const auto sram = Run({"--simulate", "write", "sram", "small.bin"});
    ASSERT_EQ(sram.status, 0) << sram.err;
    EXPECT_THAT(sram.err, HasSubstr(test::ChecksumLines(small)));
    EXPECT_THAT(sram.err, Not(HasSubstr("go to the cart")));
}

TEST_F(RunCliTest, VerifyPassesAfterEraseAndCatchesAnUnerasedRom)
{
    WriteBytes(At("img.bin"), Pattern(3000, 7));
    ASSERT_EQ(Run({Sim(), "erase", "rom"}).status, 0);
    const auto good = Run({Sim(), "write", "rom", "img.bin", "--verify"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_THAT(good.err, HasSubstr("verify: OK"));

    const auto sram = Run({Sim(), "write", "sram", "img.bin", "--verify"});
    EXPECT_EQ(sram.status, 0) << sram.err;
    EXPECT_THAT(sram.err, HasSubstr("verify: OK"));

    // Flash only clears bits: 0x5A over the zeros just written reads back 0x00.
    WriteBytes(At("zero.bin"), std::vector<std::uint8_t>(2048, 0x00));
    WriteBytes(At("5a.bin"), std::vector<std::uint8_t>(2048, 0x5A));
    ASSERT_EQ(Run({Sim(), "write", "rom", "zero.bin"}).status, 0);
    const auto bad = Run({Sim(), "write", "rom", "5a.bin", "--verify"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.out, HasSubstr("Write size 8388608 is done.\n"));  // the write itself went out
    EXPECT_THAT(bad.err, HasSubstr("offset 0 "));
    EXPECT_THAT(bad.err, HasSubstr("0x5A"));
    EXPECT_THAT(bad.err, HasSubstr("0x00"));
    EXPECT_THAT(bad.err, Not(HasSubstr("verify: OK")));
}

TEST_F(RunCliTest, VerifyImageReadsBackOnlyTheFirstCopyAndSaysSo)
{
    WriteBytes(At("img.bin"), Pattern(3000, 7));
    ASSERT_EQ(Run({Sim(), "erase", "rom"}).status, 0);
    // A 0 bit in the image's second copy (from 4096), which the write cannot set.
    const std::string romFile = (folder / "sim" / "rom.bin").string();
    auto rom = ReadBytes(romFile);
    rom[6000] = 0x00;
    WriteBytes(romFile, rom);

    const auto first = Run({Sim(), "write", "rom", "img.bin", "--verify=image"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.err, HasSubstr("verify: reading back the image's first copy...\n"));
    EXPECT_THAT(first.err, HasSubstr("verify: OK (only the image's first copy, 4096 bytes, was read back)\n"));

    for (const char* full : {"--verify", "--verify=full"}) {
        const auto all = Run({Sim(), "write", "rom", "img.bin", full});
        EXPECT_EQ(all.status, 1) << full;
        EXPECT_THAT(all.err, HasSubstr("first difference at offset 6000 ")) << full;
    }
    for (const char* none : {"--verify=none", "--no-verify"}) {
        const auto unchecked = Run({Sim(), "write", "rom", "img.bin", none});
        EXPECT_EQ(unchecked.status, 0) << none;
        EXPECT_THAT(unchecked.err, Not(HasSubstr("verify:"))) << none;
    }
}

TEST_F(RunCliTest, EraseWriteReadBackIsTheImageThroughTheWholeRom)
{
    const auto image = Pattern(1 << 20, 99);
    WriteBytes(At("game.bin"), image);

    const auto erase = Run({Sim(), "erase", "rom"});
    ASSERT_EQ(erase.status, 0) << erase.err;
    EXPECT_EQ(erase.out, "Erasing...\nErasing is done.\n\n");
    EXPECT_THAT(erase.err, HasSubstr("waiting for the erase to finish"));
    EXPECT_THAT(erase.err, Not(HasSubstr("may still be erasing")));
    EXPECT_GE(clock->Now(), std::chrono::seconds(41));

    ASSERT_EQ(Run({Sim(), "write", "rom", "game.bin"}).status, 0);
    const auto read = Run({Sim(), "read", "rom", "--size", "8388608", "-o", "back.zr"});
    ASSERT_EQ(read.status, 0) << read.err;

    const auto back = ReadBytes(At("back.zr"));
    ASSERT_EQ(back.size(), 8u << 20);
    for (std::size_t copy = 0; copy < 8; ++copy)
        ASSERT_TRUE(std::equal(image.begin(), image.end(), back.begin() + static_cast<std::ptrdiff_t>(copy << 20)))
            << "copy " << copy;
}

TEST_F(RunCliTest, ATitleCannotSendEscapeCodesToTheTerminal)
{
    // The title lives at 0x3FFEF0 of the ROM; the rest of the image is blank.
    std::vector<std::uint8_t> image(0x400000, 0xFF);
    // ESC [ and the one-byte CSI of Latin-1's C1 controls.
    const std::string title = "AB\x1b[2J\x9bK\xe9t\xe9";
    std::fill_n(image.begin() + 0x3FFEF0, 20, ' ');
    std::copy(title.begin(), title.end(), image.begin() + 0x3FFEF0);
    WriteBytes(At("titled.bin"), image);
    ASSERT_EQ(Run({Sim(), "erase", "rom"}).status, 0);
    ASSERT_EQ(Run({Sim(), "write", "rom", "titled.bin"}).status, 0);

    const auto run = Run({Sim(), "detect"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, HasSubstr("Title: AB\\x1B[2J\\x9BK\xc3\xa9t\xc3\xa9\n"));
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos);
}

// A file name is the user's text: on stdout and on stderr alike it cannot
// drive the terminal, by ESC, BEL, a newline or a C1 code (U+009B is CSI).
TEST_F(RunCliTest, AFileNameCannotSendControlCodesToTheTerminal)
{
    if (*test::kNoControlCodesInNamesReason)
        GTEST_SKIP() << test::kNoControlCodesInNamesReason;
    const std::string name = "x\x1b[2J\x07\xc2\x9b" "1m\nz\x9b.zr";
    // Windows refuses such a name: there the dump fails, and what it prints
    // is as free of control codes.
    const bool made = static_cast<bool>(std::ofstream(At(name), std::ios::binary) << '\x01');
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        std::vector<std::string> args = {"--simulate", "read", "rom", "--size", "4096", "-o", name};
        if (force)
            args.push_back("--force");
        const auto run = Run(args);
        for (const std::string& stream : {run.out, run.err}) {
            EXPECT_EQ(stream.find_first_of("\x1b\x07"), std::string::npos) << stream;
            EXPECT_EQ(stream.find("\xc2\x9b"), std::string::npos) << stream;
            EXPECT_EQ(stream.find('\x9b'), std::string::npos) << stream;
            EXPECT_EQ(stream.find("1m\nz"), std::string::npos) << stream;
        }
        if (made)
            EXPECT_THAT(force ? run.out : run.err, HasSubstr("x\\x1B[2J\\x07\\xC2\\x9B1m\\nz\\x9B.zr"));
        else  // the system refused the name, and the dump says no more than that
            EXPECT_EQ(run.status, 1);
    }
}

// A clock whose time runs on only when slept on, and that presses Cancel at a set time.
class CancellingClock final : public Clock {
public:
    CancellingClock(volatile std::sig_atomic_t& flag, Duration at) : flag_(flag), at_(at) {}
    Duration Now() const override { return now_; }
    void SleepFor(Duration d) override
    {
        now_ += d;
        if (now_ >= at_)
            flag_ = 1;
    }

private:
    volatile std::sig_atomic_t& flag_;
    Duration at_;
    Duration now_{0};
};

TEST_F(RunCliTest, CancelDuringTheEraseWaitEndsItEarlyAndExitsOne)
{
    CancellingClock cancelling(cancel, std::chrono::seconds(5));
    clock = &cancelling;
    const auto run = Run({"--simulate", "erase", "rom"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Erasing...\nErasing is done.\n\n");
    EXPECT_THAT(run.err, HasSubstr("cancelled"));
    // The log's "done" stays; stderr warns that a write now would be lost.
    EXPECT_THAT(run.err, HasSubstr("may still be erasing the ROM; wait for it, or erase again, before writing"));
    EXPECT_LT(cancelling.Now(), std::chrono::seconds(10));
}

// The command line has no Cancel button for a cart that never comes blank:
// it gives up after --erase-timeout seconds (120 by default), exit 1, saying so.
TEST_F(RunCliTest, AnEraseThatNeverEndsIsGivenUpAfterTheBound)
{
    WriteBytes(At("img.bin"), Pattern(2048, 3));
    const struct Case {
        std::vector<std::string> args;
        int status;
        int seconds;  // the test clock at the end; 0: not run
        const char* says;
    } cases[] = {
        {{"erase", "rom"}, 1, 120, "still not blank 120 seconds after the erase began; given up"},
        {{"erase", "rom", "--erase-timeout", "60"}, 1, 60, "still not blank 60 seconds"},
        {{"erase", "rom", "--erase-timeout=45.5"}, 1, 46, "still not blank 46 seconds"},
        {{"write", "rom", "img.bin", "--erase", "--erase-timeout", "50"}, 1, 50, "nothing was written"},
        {{"erase", "rom", "--erase-timeout", "40"}, 2, 0, "must be more than the 40 seconds the ROM erase waits first"},
        {{"write", "rom", "img.bin", "--erase-timeout", "50"}, 2, 0, "applies to write only with --erase"},
        {{"read", "rom", "--erase-timeout", "50"}, 2, 0, "does not apply to read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.seconds));
        ManualClock own;
        clock = &own;
        std::vector<std::string> args = {"--simulate", "--sim-fault=erase-never"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(own.Now()).count(), c.seconds);
        EXPECT_THAT(run.out, Not(HasSubstr("Writing...")));
        EXPECT_THAT(run.out, Not(HasSubstr("Erasing is done.")));
    }
    clock = &manualClock;
}

// One command flashes an unerased ROM: the whole erase (wait and blank poll),
// then the write, then the check; a cancelled erase writes nothing.
TEST_F(RunCliTest, WriteWithEraseFlashesAnUnerasedRom)
{
    WriteBytes(At("img.bin"), Pattern(3000, 3));
    const auto plain = Run({Sim(), "write", "rom", "img.bin"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_THAT(plain.err, HasSubstr("the ROM was not erased"));

    const auto flashed = Run({Sim(), "write", "rom", "img.bin", "--erase"});
    EXPECT_EQ(flashed.status, 0) << flashed.err;
    EXPECT_EQ(LogDifference(flashed.out, {"Erasing...", "Erasing is done.", "", "Open file: " + At("img.bin"),
                                          "Time is *", "Writing...", "Write size 8388608 is done.", "Time is *", ""}),
              "");
    EXPECT_THAT(flashed.err, HasSubstr("verify: OK"));
    EXPECT_GE(manualClock.Now(), std::chrono::seconds(41));  // the 40 s wait and one poll

    CancellingClock cancelling(cancel, std::chrono::seconds(5));
    clock = &cancelling;
    const auto cancelled = Run({Sim(), "write", "rom", "img.bin", "--erase"});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, "Erasing...\nErasing is done.\n\n");
    EXPECT_THAT(cancelled.err, HasSubstr("nothing was written"));

    // The same for a script: cancelled, the erase's lines, nothing compared.
    CancellingClock again(cancel, std::chrono::seconds(5));
    clock = &again;
    const auto json = nlohmann::json::parse(Run({"--json", Sim(), "write", "rom", "img.bin", "--erase"}).out);
    EXPECT_EQ(json["outcome"], "cancelled");
    EXPECT_EQ(json["log"], (nlohmann::json{"Erasing...", "Erasing is done.", ""}));
    EXPECT_TRUE(json["bytes"].is_null());
    EXPECT_FALSE(json.contains("verify"));
}

// An image that cannot be written stops write --erase before the erase: the
// memory keeps what it held, and the log says why as a plain write does.
TEST_F(RunCliTest, WriteWithEraseErasesNothingForAnImageItCannotWrite)
{
    ASSERT_EQ(Run({Sim(), "detect"}).status, 0);  // makes the cart's files
    const std::vector<std::uint8_t> rom = ReadBytes((folder / "sim" / "rom.bin").string());
    const std::vector<std::uint8_t> sram = ReadBytes((folder / "sim" / "sram.bin").string());
    WriteBytes(At("empty.bin"), {});
    std::filesystem::create_directory(At("folder.bin"));
    const bool fifo = test::MakeFifo(At("fifo.bin"));
    struct Case {
        const char* memory;
        std::string image;
        const char* error;
    } cases[] = {
        {"rom", At("no-such.bin"), "Error: cannot open the file"},
        {"sram", At("no-such.bin"), "Error: cannot open the file"},
        {"rom", At("folder.bin"), "Error: cannot read the file"},
        {"rom", At("fifo.bin"), "not a regular file"},
        {"rom", At("empty.bin"), "the file is empty"},
    };
    for (const Case& c : cases) {
        if (!fifo && c.image == At("fifo.bin"))
            continue;
        SCOPED_TRACE(std::string(c.memory) + " " + c.image);
        const auto start = manualClock.Now();
        const auto run = Run({Sim(), "write", c.memory, c.image, "--erase"});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.out, Not(HasSubstr("Erasing")));
        EXPECT_THAT(run.out, HasSubstr(c.error));
        EXPECT_THAT(run.err, Not(HasSubstr("is done.")));
        EXPECT_EQ(manualClock.Now(), start);  // no erase wait
        EXPECT_EQ(ReadBytes((folder / "sim" / "rom.bin").string()), rom);
        EXPECT_EQ(ReadBytes((folder / "sim" / "sram.bin").string()), sram);
    }
}

TEST_F(RunCliTest, OnATerminalProgressGoesToStderrAndStdoutStaysTheLog)
{
    const auto read = Run({"--simulate", "read", "rom", "--size", "8192", "-o", "t.zr"}, true);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(LogDifference(read.out, ReadLog(At("t.zr"), 8192)), "");
    EXPECT_THAT(read.err, HasSubstr("\r  0%  0 / 8192 bytes"));

    const auto erase = Run({"--simulate", "erase", "sram"}, true);
    EXPECT_EQ(erase.status, 0);
    EXPECT_EQ(erase.out, "Erasing...\nErasing is done.\n\n");
    EXPECT_THAT(erase.err, HasSubstr("2 / 2 s"));
}

TEST_F(RunCliTest, APipeThatMayNotBeOpenedNamesTheUdevRule)
{
    PortError why = PortError::PermissionDenied;
    makePort = [&why](const PortOptions&, Clock&) {
        PortBundle bundle;
        bundle.port = std::make_unique<test::RefusingPort>(why);
        return bundle;
    };
    const std::string rule = InstalledUdevRule();
    for (const auto& args : std::vector<std::vector<std::string>>{{"detect"}, {"read", "rom", "-o", "x.zr"}}) {
        const auto run = Run(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.out, "ZR USB FLASH Cart is not found!\n" +
                               OpenFailureAdvice(why, test::RefusingPort(why), OpenAdviceFor::Log) + "\n\n")
            << args[0];
        EXPECT_THAT(run.err, HasSubstr("permission denied")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("sudo cp " + rule + " /etc/udev/rules.d/\n")) << args[0];
        EXPECT_THAT(run.err, HasSubstr("udevadm control --reload-rules && sudo udevadm trigger")) << args[0];
    }
    // The rule where it is installed, never in the source tree.
    EXPECT_THAT(rule, testing::EndsWith("/lib/udev/rules.d/60-zrcart.rules"));
    EXPECT_EQ(rule.front(), '/');

    // --json's error is the cause, not only "not found".
    const auto json = nlohmann::json::parse(Run({"--json", "detect"}).out);
    EXPECT_EQ(json["outcome"], "not-found");
    EXPECT_THAT(json["error"].get<std::string>(),
                testing::StartsWith("The cart is attached, but this user may not open it"));

    why = PortError::NotFound;
    const auto absent = Run({"detect"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, "ZR USB FLASH Cart is not found!\n\n");
    EXPECT_THAT(absent.err, Not(HasSubstr("udev")));
    EXPECT_THAT(absent.err, HasSubstr("plugged in"));
}

// Where stdout or stderr goes is the platform's to tell; the command line
// refuses a dump there, by the name as resolved, before the cart is touched.
TEST_F(RunCliTest, ADumpWhereStdoutOrStderrGoesIsRefused)
{
    std::vector<std::pair<int, std::string>> asked;
    standardStreamIs = [&](int which, const std::string& path) {
        asked.emplace_back(which, path);
        return std::filesystem::path(path).filename() == (which == 1 ? "log.txt" : "err.txt");
    };
    bool portMade = false;
    makePort = [&portMade](const PortOptions& options, Clock& c) {
        portMade = true;
        return MakePort(options, c);
    };
    const auto out = Run({"--simulate", "read", "rom", "-o", "log.txt", "--size", "4096"});
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "zrcart: -o log.txt is where standard output goes; choose another file\n");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::make_pair(1, At("log.txt")));
    const auto err = Run({"--simulate", "--json", "read", "sram", "-o", "err.txt"});
    EXPECT_EQ(err.status, 2);
    EXPECT_EQ(err.out, "");
    EXPECT_EQ(err.err, "zrcart: -o err.txt is where standard error goes; choose another file\n");
    EXPECT_FALSE(portMade);
    EXPECT_FALSE(std::filesystem::exists(At("log.txt")));

    const auto elsewhere = Run({"--simulate", "read", "sram", "-o", "dump.ram"});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_TRUE(portMade);
}

// A listed cart without pipes is plugged in: where the port knows why it has
// none (Windows: no driver, or another one), that is what the user is told.
TEST_F(RunCliTest, AListedCartWithoutPipesSaysWhyWhereThePortKnows)
{
    std::string cause = "the cart's driver is missing";
    makePort = [&cause](const PortOptions&, Clock&) {
        PortBundle bundle;
        bundle.port = std::make_unique<test::RefusingPort>(PortError::NotFound, cause);
        return bundle;
    };
    const auto listed = Run({"detect"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "ZR USB FLASH Cart is not found!\n\n");
    EXPECT_THAT(listed.err, HasSubstr("zrcart: the cart is attached, but its pipes do not open: the cart's driver is missing\n"));
    EXPECT_THAT(listed.err, Not(HasSubstr("plugged in")));
    cause.clear();
    EXPECT_THAT(Run({"detect"}).err, HasSubstr("plugged in"));
}

TEST_F(RunCliTest, UsageErrorsExitTwoWithNothingOnStdout)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"flash"},
             {"read"},
             {"--simulate", "read", "rom", "--bogus"},
             {"write", "rom"},
             {"--trace=" + At("t.txt"), "detect"},
             {"--sim-timing=fullspeed", "erase", "sram"},
             {"detect", "--sim-fault=absent"}}) {
        const auto run = Run(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]) << "\n" << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("--help"));
    }
    // An argument named in the message cannot drive the terminal.
    const auto hostile = Run({"--\x1b]0;x\x07\xc2\x9b", "detect"});
    EXPECT_EQ(hostile.status, 2);
    EXPECT_THAT(hostile.err, HasSubstr("'--\\x1B]0;x\\x07\\xC2\\x9B'"));
    EXPECT_EQ(hostile.err.find_first_of("\x1b\x07"), std::string::npos);
    const auto help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: zrcart"));
    EXPECT_THAT(help.out, HasSubstr("--sim-fault"));
}

// A stream that takes nothing, as stdout on a full disk.
class RefusingBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(RunCliTest, ALogThatCannotBeWrittenIsNoSuccess)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--simulate", "detect"}, {"--simulate", "read", "rom", "--size", "4096", "-o", "x.zr"}, {"--help"}}) {
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::ostringstream err;
        CliIo io{out, err, *clock, false, &cancel, folder.Path(), makePort};
        EXPECT_EQ(RunCli(args, io), 1) << args.back();
        EXPECT_THAT(err.str(), HasSubstr("zrcart: cannot write the log to standard output\n")) << args.back();
    }
    // A usage error keeps its own status.
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    CliIo io{out, err, *clock, false, &cancel, folder.Path(), makePort};
    EXPECT_EQ(RunCli(std::vector<std::string>{"--help", "--bogus"}, io), 2);
}

// Passes everything on to the simulated cart's port, and runs a hook as a
// block goes out (or, with onRead, as one comes in).
class BlockHookPort final : public test::ForwardingPort {
public:
    BlockHookPort(std::unique_ptr<UsbPort> inner, std::function<void()> hook, bool onRead = false)
        : ForwardingPort(std::move(inner)), hook_(std::move(hook)), onRead_(onRead)
    {
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        if (onRead_ && n == BlockSize)
            hook_();
        return Inner().Read(pipe, dst, n);
    }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        if (!onRead_ && n == BlockSize)
            hook_();
        return Inner().Write(pipe, src, n);
    }

private:
    std::function<void()> hook_;
    bool onRead_;
};

TEST_F(RunCliTest, CtrlCDuringTheLastBlockSkipsTheVerify)
{
    makePort = [this](const PortOptions& options, Clock& c) {
        PortBundle bundle = MakePort(options, c);
        bundle.port = std::make_unique<BlockHookPort>(std::move(bundle.port), [this] { cancel = 1; });
        return bundle;
    };
    WriteBytes(At("one.bin"), Pattern(2048, 3));
    const auto run = Run({"--simulate", "write", "sram", "one.bin", "--verify"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Write size 2048 is done.\n"));  // the one block went out
    EXPECT_THAT(run.err, Not(HasSubstr("verify: OK")));
    EXPECT_THAT(run.err, Not(HasSubstr("reading back")));
    EXPECT_THAT(run.err, HasSubstr("cancelled"));
}

TEST_F(RunCliTest, CtrlCDuringTheVerifyStopsIt)
{
    makePort = [this](const PortOptions& options, Clock& c) {
        PortBundle bundle = MakePort(options, c);
        bundle.port = std::make_unique<BlockHookPort>(std::move(bundle.port), [this] { cancel = 1; }, true);
        return bundle;
    };
    WriteBytes(At("four.bin"), Pattern(4 * 2048, 5));
    const auto run = Run({"--simulate", "write", "sram", "four.bin", "--verify", "--no-backup"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Write size 8192 is done.\n"));
    EXPECT_THAT(run.err, HasSubstr("verify: not done, cancelled"));
    EXPECT_THAT(run.err, Not(HasSubstr("verify: OK")));
}

// Runs a hook as the port goes away: after the operation, before the report.
class EndHookPort final : public test::ForwardingPort {
public:
    EndHookPort(std::unique_ptr<UsbPort> inner, std::function<void()> hook)
        : ForwardingPort(std::move(inner)), hook_(std::move(hook))
    {
    }
    ~EndHookPort() override { hook_(); }

private:
    std::function<void()> hook_;
};

// A Ctrl-C cancels whatever step has not begun: before the operation (while
// the port is made, the lists load), between the erase and the write, between
// the write and its check. What was done says the same in the log, the JSON
// and the exit status; one that comes after the operation was done cancels nothing.
TEST_F(RunCliTest, ACtrlCBeforeOrBetweenStepsCancelsAndEverythingAgrees)
{
    enum class When { MakingThePort, OnFirstBlockIn, OnFirstBlockOut, AfterTheOperation };
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        When when;
        std::string outcome;
        const char* says;
        const char* logHasNot;
    } cases[] = {
        {"detect, before it", {"detect"}, When::MakingThePort, "cancelled", "zrcart: cancelled", "present"},
        {"read, while the lists load", {"read", "rom", "--size", "64K", "-o", "a.zr", "--dat", "none.dat"},
         When::MakingThePort, "cancelled", "zrcart: cancelled", "Reading..."},
        {"erase, before it", {"erase", "sram"}, When::MakingThePort, "cancelled", "zrcart: cancelled", "Erasing"},
        {"write --erase, after the erase's last look", {"write", "rom", "img.bin", "--erase"}, When::OnFirstBlockIn,
         "cancelled", "nothing was written", "Writing..."},
        {"write, between the write and its check", {"write", "sram", "img.bin"}, When::OnFirstBlockOut, "cancelled",
         "cancelled", "verify"},
        {"read, after it was done", {"read", "sram", "--size", "4096", "-o", "b.ram"}, When::AfterTheOperation,
         "done", "the cancel came after the operation was done; nothing was cancelled", "Error"},
    };
    WriteBytes(At("img.bin"), Pattern(2048, 3));
    const std::string list = "<?xml version=\"1.0\"?><datafile><header><name>none</name></header></datafile>";
    WriteBytes(At("none.dat"), std::vector<std::uint8_t>(list.begin(), list.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const When when = c.when;
        makePort = [this, when](const PortOptions& options, Clock& clk) {
            PortBundle bundle = MakePort(options, clk);
            const auto hook = [this] { cancel = 1; };
            if (when == When::MakingThePort)
                hook();
            else if (when == When::AfterTheOperation)
                bundle.port = std::make_unique<EndHookPort>(std::move(bundle.port), hook);
            else
                bundle.port = std::make_unique<BlockHookPort>(std::move(bundle.port), hook, when == When::OnFirstBlockIn);
            return bundle;
        };
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {Sim()};
            if (json)
                args.push_back("--json");
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto run = Run(args);
            const bool done = c.outcome == "done";
            EXPECT_EQ(run.status, done ? 0 : 1) << run.err;
            ASSERT_TRUE(run.outcome);
            EXPECT_EQ(*run.outcome, done ? Outcome::Done : Outcome::Cancelled);
            EXPECT_THAT(run.err, HasSubstr(c.says));
            if (json) {
                const auto report = nlohmann::json::parse(run.out);
                EXPECT_EQ(report["outcome"], c.outcome);
                EXPECT_THAT(report["log"].dump(), Not(HasSubstr(c.logHasNot)));
            } else {
                EXPECT_THAT(run.out, Not(HasSubstr(c.logHasNot)));
            }
            std::filesystem::remove(At("b.ram"));
        }
        EXPECT_FALSE(std::filesystem::exists(At("a.zr")));
    }
    makePort = {};
}

// A port that runs out of memory as the first block comes in.
class OutOfMemoryPort final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        if (n == BlockSize)
            throw std::bad_alloc();
        return Inner().Read(pipe, dst, n);
    }
};

// With --json stdout holds one object whatever fails, its error saying why
// (a lack of memory naming the step), and stderr the same line; a usage
// error alone prints nothing on stdout.
TEST_F(RunCliTest, WithJsonEveryFailureIsOneObject)
{
    enum class Port { Sim, NoMemoryToMake, NoMemoryForABlock };
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        Port port;
        int status;
        const char* error;  // in the object's error and on stderr; nullptr: no object
    } cases[] = {
        {"a log that cannot be made", {"--log", "nofolder/x.log", "detect"}, Port::Sim, 1, "nofolder"},
        {"a list that is not there", {"read", "rom", "--size", "4096", "-o", "a.zr", "--dat", "missing.dat"},
         Port::Sim, 1, "missing.dat"},
        {"no cart", {"--sim-fault=absent", "detect"}, Port::Sim, 1, "not"},
        {"no memory for the port", {"detect"}, Port::NoMemoryToMake, 1,
         "zrcart: not enough memory to set up the simulated cart; it was not done"},
        {"no memory for a block", {"read", "rom", "--size", "4096", "-o", "a.zr"}, Port::NoMemoryForABlock, 1,
         "zrcart: not enough memory to read the ROM; it was not done"},
        {"no memory for the erase's look", {"erase", "rom"}, Port::NoMemoryForABlock, 1,
         "zrcart: not enough memory to erase the ROM; it was not done"},
        {"a usage error", {"read", "rom", "--size", "50"}, Port::Sim, 2, nullptr},
        {"an option that does not apply", {"detect", "--erase"}, Port::Sim, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Port port = c.port;
        makePort = [port](const PortOptions& options, Clock& clk) {
            if (port == Port::NoMemoryToMake)
                throw std::bad_alloc();
            PortBundle bundle = MakePort(options, clk);
            if (port == Port::NoMemoryForABlock)
                bundle.port = std::make_unique<OutOfMemoryPort>(std::move(bundle.port));
            return bundle;
        };
        std::vector<std::string> args = {"--json", "--simulate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.error) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_NE(report["outcome"], "done");
        ASSERT_TRUE(report["error"].is_string()) << run.out;
        EXPECT_THAT(report["error"].get<std::string>(), HasSubstr(c.error));
        EXPECT_THAT(run.err, HasSubstr(c.error));
        EXPECT_THAT(run.err, Not(HasSubstr("std::bad_alloc")));
    }
    makePort = {};
}

// A file cut shorter while it is written fails, in either memory: exit 1,
// the reason in the log and the JSON, no "verify: OK".
TEST_F(RunCliTest, AnImageThatShrinksWhileItIsWrittenFails)
{
    for (const std::string memory : {"rom", "sram"}) {
        SCOPED_TRACE(memory);
        const auto path = At("img.bin");
        WriteBytes(path, Pattern(6000, 4));
        makePort = [path](const PortOptions& options, Clock& clk) {
            PortBundle bundle = MakePort(options, clk);
            bundle.port = std::make_unique<BlockHookPort>(std::move(bundle.port), [path] {
                std::error_code ec;
                std::filesystem::resize_file(path, 100, ec);
            });
            return bundle;
        };
        const auto run = Run({"--simulate", "--json", "write", memory, "img.bin"});
        makePort = {};
        EXPECT_EQ(run.status, 1) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["outcome"], "failed");
        EXPECT_EQ(report["error"], "Error: the file shrank while it was written (to 100 bytes from 6000); the write "
                                   "stopped at 2048 bytes");
        EXPECT_FALSE(report.contains("verify"));
        EXPECT_THAT(run.err, Not(HasSubstr("verify: OK")));
    }
}

// The file may change while it goes out; the check is against what was sent.
TEST_F(RunCliTest, VerifyComparesWithTheBytesSentNotTheFileAfterwards)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::uint8_t> changedTo;
        int status;
        const char* says;
    } cases[] = {
        // The cart holds what was sent: no mismatch with the file's new bytes.
        {"rewritten", {Sim(), "write", "sram", "img.bin", "--verify"}, Pattern(4096, 8), 0, "verify: OK"},
        // Flash only clears bits: 0x5A over zeros reads back 0x00, however empty the file is now.
        {"emptied", {Sim(), "write", "rom", "img.bin", "--verify"}, {}, 1, "first difference at offset 0 "},
    };
    WriteBytes(At("zero.bin"), std::vector<std::uint8_t>(2048, 0x00));
    for (const auto& c : cases) {
        ASSERT_EQ(Run({Sim(), "write", "rom", "zero.bin"}).status, 0);
        WriteBytes(At("img.bin"), c.args[2] == "sram" ? Pattern(4096, 7) : std::vector<std::uint8_t>(2048, 0x5A));
        const auto path = At("img.bin");
        const auto changed = c.changedTo;
        makePort = [path, changed](const PortOptions& options, Clock& clock) {
            PortBundle bundle = MakePort(options, clock);
            bundle.port = std::make_unique<BlockHookPort>(std::move(bundle.port),
                                                          [path, changed] { WriteBytes(path, changed); });
            return bundle;
        };
        const auto run = Run(c.args);
        makePort = {};
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.name;
    }
}

TEST_F(RunCliTest, AnImageThatIsNotAFileIsRefusedWithoutWaitingOnIt)
{
    // Nobody writes to this pipe: neither the load nor the image's sums may wait for a writer.
    if (*test::kNoFifoReason)
        GTEST_SKIP() << test::kNoFifoReason;
    ASSERT_TRUE(test::MakeFifo(At("pipe")));
    const auto run = Run({Sim(), "write", "sram", "pipe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("not a regular file"));
    EXPECT_THAT(run.out, Not(HasSubstr("is done.")));
    EXPECT_THAT(run.err, Not(HasSubstr("CRC32")));
}

TEST_F(RunCliTest, AnUnreadableImageSendsNothingAndExitsOne)
{
    const auto run = Run({Sim(), "write", "rom", "missing.bin", "--verify"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("Open file: " + At("missing.bin") + "\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("is done.")));
    EXPECT_THAT(run.err, Not(HasSubstr("verify:")));
}

}  // namespace
}  // namespace zr
