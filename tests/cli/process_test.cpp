// The real zrcart executable, as a user or a script runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"
#include "link/usb_port.h"
#include "support/refusing_port.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kZrcart = ZRCART_EXE;

ProcessRun Zrcart(std::vector<std::string> args, const TempFolder& folder)
{
    args.insert(args.begin(), kZrcart);
    return RunProcess(args, folder.Path());
}

TEST(ZrcartProcess, DetectPrintsOnlyTheLogOnStdout)
{
    TempFolder folder;
    const auto present = Zrcart({"--simulate", "detect"}, folder);
    EXPECT_EQ(present.status, 0) << present.err;
    EXPECT_EQ(present.out, "ZR USB FLASH Cart is present!\n\n");
    EXPECT_THAT(present.err, HasSubstr("Title: ZR DEMO CART"));

    const auto absent = Zrcart({"--simulate", "--sim-fault=absent", "detect"}, folder);
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, "ZR USB FLASH Cart is not found!\n\n");
}

TEST(ZrcartProcess, ReadToANamedFileAndToTheDefaultNameInTheCurrentFolder)
{
    TempFolder folder;
    const auto named = Zrcart({"--simulate", "read", "rom", "--size", "8192", "-o", "x.zr"}, folder);
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string path = (folder / "x.zr").string();
    EXPECT_EQ(LogDifference(named.out, {"Reading...", "Save file: " + path, "Time: *", "Read size 8192 is done.",
                                        "Time: *", ""}),
              "");
    EXPECT_EQ(ReadBytes(path).size(), 8192u);
    EXPECT_THAT(named.err, HasSubstr("CRC32: "));

    const auto byTitle = Zrcart({"--simulate", "read", "rom", "--size", "2048"}, folder);
    ASSERT_EQ(byTitle.status, 0) << byTitle.err;
    EXPECT_EQ(ReadBytes(folder / "ZR DEMO CART.zr").size(), 2048u);
    // A dump starts at cart address 0 either way.
    const auto a = ReadBytes(path), b = ReadBytes(folder / "ZR DEMO CART.zr");
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));

    const auto again = Zrcart({"--simulate", "read", "rom", "--size", "2048"}, folder);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "You should save file.\n\n");
}

// sub is a symlink into other/, so sub/.. is other/ to the kernel, not the folder itself.
TEST(ZrcartProcess, DotDotAfterASymlinkIsWhereTheSymlinkLeads)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "other/inner");
    std::filesystem::create_directory_symlink(folder / "other/inner", folder / "sub");
    WriteBytes(folder / "game.bin", std::vector<std::uint8_t>(2048, 0x11));
    WriteBytes(folder / "other/game.bin", std::vector<std::uint8_t>(2048, 0x22));
    WriteBytes(folder / "x.zr", {0x33});
    WriteBytes(folder / "other/x.zr", {0x44});
    const std::string sim = "--simulate=" + (folder / "sim").string();

    const auto write = Zrcart({sim, "write", "sram", "sub/../game.bin", "--no-backup"}, folder);
    ASSERT_EQ(write.status, 0) << write.err;
    const auto read = Zrcart({sim, "read", "sram", "--size", "2048", "-o", "sub/../x.zr", "--force"}, folder);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(ReadBytes(folder / "x.zr"), std::vector<std::uint8_t>{0x33});
    EXPECT_EQ(ReadBytes(folder / "other/x.zr"), std::vector<std::uint8_t>(2048, 0x22));
}

// stdout is the log, one line per line, whatever the file name holds.
TEST(ZrcartProcess, AControlCodeInAFileNameStaysInsideItsLogLine)
{
    TempFolder folder;
    const auto run = Zrcart({"--simulate", "read", "sram", "--size", "2048", "-o", "a\nb\x1b.zr"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogDifference(run.out, {"Reading...", "Save file: " + (folder / "a\\nb\\x1B.zr").string(), "Time: *",
                                      "Read size 2048 is done.", "Time: *", ""}),
              "");
    EXPECT_EQ(ReadBytes(folder / "a\nb\x1b.zr").size(), 2048u);
}

// Without the title there is no default name: nothing may be made from an empty one.
TEST(ZrcartProcess, ATitleThatDoesNotArriveEndsTheReadBeforeAnyFile)
{
    for (const std::string fault : {"stall@4", "unplug@3"}) {
        TempFolder folder;
        // A stall lasts the time bound; a short one keeps the test quick.
        const auto run = Zrcart({"--simulate", "--timeout=0.2", "--sim-fault=" + fault, "read", "rom", "--size", "4096"},
                                folder);
        EXPECT_EQ(run.status, 1) << fault;
        EXPECT_EQ(run.out, "Error: the cart's title did not arrive whole; nothing was read\n\n") << fault;
        EXPECT_THAT(run.err, Not(HasSubstr("CRC32"))) << fault;
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << fault;
    }
}

TEST(ZrcartProcess, AFullDiskIsAFailedDumpNotASignal)
{
    TempFolder folder;
    // A file-size limit stands in for the full disk; it must not kill the process.
    const auto run = RunProcess({kZrcart, "--simulate", "read", "rom", "--size", "16384", "-o", "full.zr"},
                                folder.Path(), 4096);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Reading...\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("is done.")));
    EXPECT_THAT(run.err, Not(HasSubstr("CRC32")));
    // What fitted is kept beside the name, never under it.
    EXPECT_LE(ReadBytes(folder / "full.zr.part").size(), 4096u);
    EXPECT_FALSE(std::filesystem::exists(folder / "full.zr"));
}

// The simulated cart's files are mapped: writing over one would end the process by SIGBUS.
TEST(ZrcartProcess, NoOutputGoesOverTheSimulatedCartsFilesOrTheTrace)
{
    TempFolder folder;
    ASSERT_EQ(Zrcart({"--simulate=cart", "detect"}, folder).status, 0);
    const auto rom = ReadBytes(folder / "cart/rom.bin");
    const auto sram = ReadBytes(folder / "cart/sram.bin");
    ASSERT_EQ(rom.size(), 8388608u);
    std::filesystem::create_hard_link(folder / "cart/sram.bin", folder / "linked.bin");
    std::filesystem::create_symlink("cart/rom.bin", folder / "pointer.zr");
    WriteBytes(folder / "keep.txt", {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink("fresh/rom.bin", folder / "ahead.zr");
    std::filesystem::create_symlink("./fresh/../fresh/sram.bin", folder / "ahead.txt");

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--simulate=cart", "read", "rom", "-o", "cart/rom.bin", "--force"}, "the simulated cart's ROM file"},
        {{"--simulate=cart", "read", "sram", "-o", "linked.bin", "--force"}, "the simulated cart's SRAM file"},
        {{"--simulate=cart", "read", "rom", "-o", "pointer.zr", "--force"}, "the simulated cart's ROM file"},
        {{"--simulate=cart", "--trace=cart/rom.bin", "detect"}, "the simulated cart's ROM file"},
        {{"--simulate=cart", "--trace=linked.bin", "detect"}, "the simulated cart's SRAM file"},
        {{"--simulate", "--trace=keep.txt", "read", "rom", "-o", "keep.txt", "--force"}, "the trace file"},
        {{"--simulate", "--trace=new.txt", "read", "rom", "-o", "./new.txt"}, "the trace file"},
        // Files not made yet are the same by place, a link to one too.
        {{"--simulate=fresh", "read", "rom", "-o", "fresh/rom.bin"}, "the simulated cart's ROM file"},
        {{"--simulate=fresh", "read", "rom", "-o", "ahead.zr"}, "the simulated cart's ROM file"},
        {{"--simulate=fresh", "--trace=ahead.txt", "detect"}, "the simulated cart's SRAM file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const auto run = Zrcart(c.args, folder);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        EXPECT_THAT(run.err, HasSubstr(std::string(" is ") + c.says + "; choose another file\n"));
    }
    EXPECT_EQ(ReadBytes(folder / "cart/rom.bin"), rom);
    EXPECT_EQ(ReadBytes(folder / "cart/sram.bin"), sram);
    EXPECT_EQ(ReadBytes(folder / "keep.txt"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "fresh"));

    // The default name is an output too, refused as the same file named twice is.
    std::filesystem::create_symlink("cart/rom.bin", folder / "ZR DEMO CART.zr");
    const auto byTitle = Zrcart({"--simulate=cart", "read", "rom", "--force"}, folder);
    EXPECT_EQ(byTitle.status, 2) << byTitle.err;
    EXPECT_EQ(byTitle.out, "");
    EXPECT_THAT(byTitle.err, HasSubstr("ZR DEMO CART.zr is the simulated cart's ROM file; nothing was written"));
    EXPECT_EQ(ReadBytes(folder / "cart/rom.bin"), rom);
}

// Outputs that would land in one file together: refused before anything is written.
TEST(ZrcartProcess, OutputsThatWouldMixAreRefused)
{
    TempFolder folder;
    const std::vector<std::uint8_t> image(4096, 0x5A);
    WriteBytes(folder / "game.bin", image);
    struct Case {
        const char* shell;  // run by sh with $0 the program
        const char* says;
        const char* file;   // what must stay as it was: empty, or the image
    };
    const Case cases[] = {
        {"exec \"$0\" --simulate read rom --size 4096 -o /dev/stdout > d.bin",
         "-o /dev/stdout is where standard output goes; choose another file", "d.bin"},
        {"exec \"$0\" --simulate --json read rom --size 4096 -o f.zr --force > f.zr",
         "-o f.zr is where standard output goes; choose another file", "f.zr"},
        {"exec \"$0\" --simulate --trace=game.bin write sram game.bin",
         "--trace=game.bin is the image to be written; choose another file", "game.bin"},
        {"exec \"$0\" --simulate --trace=./game.bin write rom game.bin --erase",
         "--trace=./game.bin is the image to be written; choose another file", "game.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        const auto run = RunProcess({"/bin/sh", "-c", c.shell, kZrcart}, folder.Path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, std::string("zrcart: ") + c.says + "\n");
        if (std::string(c.file) == "game.bin")
            EXPECT_EQ(ReadBytes(folder / c.file), image);
        else
            EXPECT_EQ(ReadBytes(folder / c.file).size(), 0u);
    }
    // stderr into the dump: the refusal itself is all the file holds.
    const auto err = RunProcess({"/bin/sh", "-c", "exec \"$0\" --simulate read rom --size 4096 -o e.txt 2> e.txt",
                                 kZrcart},
                                folder.Path());
    EXPECT_EQ(err.status, 2);
    const auto said = ReadBytes(folder / "e.txt");
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "zrcart: -o e.txt is where standard error goes; choose another file\n");
    // A device that keeps nothing is no clash: the log and the dump both go to nothing.
    const auto null = RunProcess(
        {"/bin/sh", "-c", "exec \"$0\" --simulate read rom --size 4096 -o /dev/null --force > /dev/null", kZrcart},
        folder.Path());
    EXPECT_NE(null.status, 2) << null.err;
}

// A trace that cannot be written stops the start before the cart's folder is made,
// and a named pipe nobody reads is such a trace: it must not hold the program.
TEST(ZrcartProcess, ATraceThatCannotBeWrittenLeavesNothingAndNeverWaits)
{
    TempFolder folder;
    const auto bad = Zrcart({"--simulate=cart", "--trace=no/such/t.txt", "detect"}, folder);
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_THAT(bad.err, HasSubstr("cannot write trace file no/such/t.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cart"));

    // A cart that does not start leaves no trace file either.
    WriteBytes(folder / "plain", {1});
    const auto noFolder = Zrcart({"--simulate=plain/cart", "--trace=t.txt", "detect"}, folder);
    EXPECT_EQ(noFolder.status, 1) << noFolder.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "t.txt"));

    ASSERT_EQ(::mkfifo((folder / "t.fifo").c_str(), 0600), 0);
    ChildProcess child({kZrcart, "--simulate", "--trace=t.fifo", "detect"}, folder.Path());
    const bool ended = child.WaitForStderr("cannot write trace file t.fifo", std::chrono::seconds(20));
    EXPECT_TRUE(ended) << child.Err();
    if (!ended)
        child.Signal(SIGKILL);
    EXPECT_EQ(child.Finish(), ended ? 1 : 128 + SIGKILL);
}

// One process at a time uses a simulated cart's folder; another finds the cart
// held, as it would a real cart that another program holds.
TEST(ZrcartProcess, ASimulatedCartsFolderServesOneProcessAtATime)
{
    TempFolder folder;
    ChildProcess holder({kZrcart, "--simulate=cart", "--sim-timing=fullspeed", "read", "rom", "-o", "whole.zr"},
                        folder.Path());
    ASSERT_TRUE(holder.WaitForStdout("Reading...\n", std::chrono::seconds(30))) << holder.Err();

    const auto second = Zrcart({"--simulate=cart", "read", "rom", "-o", "second.zr"}, folder);
    EXPECT_EQ(second.status, 1) << second.err;
    const std::string busy =
        OpenFailureAdvice(PortError::Busy, test::RefusingPort(PortError::Busy), OpenAdviceFor::Log);
    EXPECT_EQ(second.out, "ZR USB FLASH Cart is not found!\n" + busy + "\n\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "second.zr"));
    const auto json = Zrcart({"--simulate=cart", "--json", "detect"}, folder);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(json.out).value("error", ""), busy);

    holder.Signal(SIGINT);
    EXPECT_EQ(holder.Finish(), 128 + SIGINT);
    EXPECT_EQ(Zrcart({"--simulate=cart", "detect"}, folder).status, 0);
}

// Processes that start the same fresh cart together: each gets the whole demo
// image or is told the cart is held; none meets a file another is building.
TEST(ZrcartProcess, ProcessesStartingOneFreshCartTogetherNeverShareAFile)
{
    TempFolder folder;
    // A name the old fixed temporary name would have followed.
    WriteBytes(folder / "victim.txt", {'v'});
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::string cart = "cart" + std::to_string(round);
        std::filesystem::create_directory(folder / cart);
        std::filesystem::create_symlink("../victim.txt", folder / cart / "rom.bin.new");
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int i = 0; i < 4; ++i)
            children.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{kZrcart, "--simulate=" + cart, "detect"}, folder.Path()));
        int present = 0;
        for (auto& child : children) {
            const int status = child->Finish();
            EXPECT_TRUE(status == 0 || (status == 1 && child->Out().find("another program holds it") !=
                                                            std::string::npos))
                << status << " " << child->Err();
            present += status == 0;
        }
        EXPECT_GE(present, 1);
        EXPECT_EQ(ReadBytes(folder / cart / "rom.bin").size(), 8388608u);
    }
    EXPECT_EQ(ReadBytes(folder / "victim.txt"), std::vector<std::uint8_t>({'v'}));
}

// A file system too small for the simulated cart's memories: a clear error, no
// half-made file, where a store into the sparse map used to end the process.
TEST(ZrcartProcess, ASimulatedCartOnAFullFileSystemIsAnError)
{
    struct Case {
        const char* size;
        const char* prepare;  // shell commands run first; $1 is the small file system
        const char* says;
        const char* left;  // the cart folder's files afterwards, besides its lock file
    };
    const Case cases[] = {
        {"4m", "mkdir \"$1/cart\"", "rom.bin: cannot reserve its 8388608 bytes (No space left on device)", ""},
        {"8200k", "mkdir \"$1/cart\"", "sram.bin: cannot reserve its 32768 bytes (No space left on device)",
         "rom.bin\n"},
        // A sparse rom.bin has no blocks yet: the first store into them would find the disk full.
        {"4m", "mkdir \"$1/cart\" && truncate -s 8M \"$1/cart/rom.bin\"",
         "rom.bin: cannot reserve its 8388608 bytes (No space left on device)", "rom.bin\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + ": " + c.prepare);
        TempFolder folder;
        // A small tmpfs of our own, in a user and mount namespace: no root needed.
        const std::string script = std::string("mount -t tmpfs -o size=") + c.size +
                                   " zrcart-test \"$1\" || exit 77; echo mounted; " + c.prepare +
                                   "; \"$0\" --simulate=\"$1/cart\" detect; echo \"status $?\"; ls -A \"$1/cart\"";
        std::filesystem::create_directory(folder / "small");
        const auto run = RunProcess({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                     script, kZrcart, (folder / "small").string()},
                                    folder.Path());
        if (run.out.rfind("mounted\n", 0) != 0)
            GTEST_SKIP() << "no small file system can be mounted here: " << run.err;
        EXPECT_EQ(run.out, std::string("mounted\nstatus 1\n.lock\n") + c.left) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    }
}

TEST(ZrcartProcess, UsageErrorsHelpAndVersion)
{
    TempFolder folder;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"burn"}, {"read", "rom", "--size"}, {"--sim-fault=meteor", "detect"}}) {
        const auto run = Zrcart(args, folder);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("zrcart: "));
    }
    const auto size = Zrcart({"--simulate", "read", "rom", "--size", "many"}, folder);
    EXPECT_EQ(size.status, 2);
    EXPECT_EQ(size.out, "");
    EXPECT_THAT(size.err, HasSubstr("'many' is not a valid integer value"));

    const auto help = Zrcart({"--help"}, folder);
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: zrcart"));
    const auto version = Zrcart({"--version"}, folder);
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("zrcart [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// The arguments are judged whole before the simulated cart's folder or the trace is made.
TEST(ZrcartProcess, AUsageErrorLeavesEveryFileAsItWas)
{
    TempFolder folder;
    WriteBytes(folder / "keep.txt", {'k', 'e', 'e', 'p'});
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--simulate=newdir", "--trace=keep.txt", "read", "rom", "--size", "abc"},
             // Sizes Read itself would refuse, judged before the cart or a file is made.
             {"--simulate=newdir", "--trace=keep.txt", "read", "rom", "--size", "50"},
             {"--simulate=newdir", "--trace=keep.txt", "read", "sram", "--size=0x7FFFFFFF"},
             {"--simulate=newdir", "--trace=keep.txt", "read", "rom", "--bogus"},
             {"--trace=keep.txt", "erase", "rom"}}) {
        const auto run = Zrcart(args, folder);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_FALSE(std::filesystem::exists(folder / "newdir")) << args.back();
        EXPECT_EQ(ReadBytes(folder / "keep.txt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'})) << args.back();
    }
    const auto small = Zrcart({"--simulate=newdir", "--json", "read", "rom", "--size", "50"}, folder);
    EXPECT_EQ(small.status, 2);
    EXPECT_EQ(small.out, "");
    EXPECT_THAT(small.err, HasSubstr("zrcart: --size 50 is too small; give 0 or a size of at least 100 bytes"));
    EXPECT_FALSE(std::filesystem::exists(folder / "newdir"));
}

TEST(ZrcartProcess, EraseSramTakesItsTwoSeconds)
{
    TempFolder folder;
    const auto start = std::chrono::steady_clock::now();
    const auto run = Zrcart({"--simulate", "erase", "sram", "--no-backup"}, folder);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Erasing...\nErasing is done.\n\n");
    // Not a speed check: the two pauses must really be waited on the real clock.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
}

// Ctrl-C, a terminate request and a hang-up each cancel as the window's Cancel
// does; the process then ends by that signal, so that a shell loop stops.
TEST(ZrcartProcess, AStopSignalCancelsAFullSpeedDumpBetweenBlocks)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        TempFolder folder;
        WriteBytes(folder / "big.zr", {1, 2, 3});
        ChildProcess child({kZrcart, "--simulate", "--sim-timing=fullspeed", "read", "rom", "--size", "8388608",
                            "-o", "big.zr", "--force"},
                           folder.Path());
        ASSERT_TRUE(child.WaitForStdout("Time: ", std::chrono::seconds(30))) << child.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        child.Signal(signalNumber);
        const int status = child.Finish();
        EXPECT_EQ(status, 128 + signalNumber) << child.Err();

        std::smatch m;
        const std::string out = child.Out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("\nRead size ([0-9]+) is done.\n"))) << out;
        const long long bytes = std::stoll(m[1]);
        EXPECT_GT(bytes, 0);
        EXPECT_LT(bytes, 8388608);
        EXPECT_EQ(bytes % 2048, 0);
        EXPECT_EQ(static_cast<long long>(ReadBytes(folder / "big.zr.part").size()), bytes);
        EXPECT_EQ(ReadBytes(folder / "big.zr"), (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_THAT(child.Err(), Not(HasSubstr("CRC32")));
        EXPECT_THAT(child.Err(), HasSubstr("cancelled"));
    }
}

// A second Ctrl-C ends the process at once: it leaves no hidden file of the dump's behind.
TEST(ZrcartProcess, ASecondInterruptLeavesNoHiddenFile)
{
    TempFolder folder;
    ChildProcess child({kZrcart, "--simulate", "--sim-timing=fullspeed", "read", "rom", "--size", "8388608", "-o",
                        "big.zr"},
                       folder.Path());
    ASSERT_TRUE(child.WaitForStdout("Time: ", std::chrono::seconds(30))) << child.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForStderr("cancelling", std::chrono::seconds(10))) << child.Err();
    child.Signal(SIGINT);
    child.Finish();
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".big.zr", 0), 0u) << entry.path();
}

// Two dumps into one new name at once, on two carts: one takes the name; the
// other replaces nothing, exits 1 and says where its dump is.
TEST(ZrcartProcess, TwoDumpsIntoOneNameNeverReplaceEachOther)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempFolder folder;
        const auto args = [](const std::string& cart) {
            return std::vector<std::string>{kZrcart, "--simulate=" + cart, "--sim-timing=fullspeed", "read", "sram",
                                            "--size", "32K", "-o", "same.ram"};
        };
        ChildProcess first(args("c1"), folder.Path());
        ChildProcess second(args("c2"), folder.Path());
        const int a = first.Finish();
        const int b = second.Finish();
        ASSERT_EQ(std::min(a, b), 0) << first.Err() << second.Err();
        ASSERT_EQ(std::max(a, b), 1) << first.Err() << second.Err();
        const std::string loser = a == 1 ? first.Err() : second.Err();
        EXPECT_EQ(ReadBytes(folder / "same.ram").size(), 32768u);
        if (std::filesystem::exists(folder / "same.ram.part")) {
            EXPECT_THAT(loser, HasSubstr((folder / "same.ram").string() + " appeared during the dump and was not "
                                         "replaced; the 32768 bytes are kept in " + (folder / "same.ram.part").string()));
            EXPECT_EQ(ReadBytes(folder / "same.ram.part").size(), 32768u);
        } else {
            EXPECT_THAT(loser, HasSubstr("already exists"));
        }
    }
}

// As "zrcart read ... | head -1": the reader goes away while the dump runs.
TEST(ZrcartProcess, AReaderThatGoesAwayEndsNoDumpBySignal)
{
    TempFolder folder;
    ChildProcess child({kZrcart, "--simulate", "--sim-timing=fullspeed", "read", "rom", "--size", "262144", "-o",
                        "x.zr"},
                       folder.Path());
    ASSERT_TRUE(child.WaitForStdout("Reading...\n", std::chrono::seconds(30))) << child.Err();
    child.CloseStdout();
    EXPECT_EQ(child.Finish(), 1) << child.Err();
    EXPECT_THAT(child.Err(), HasSubstr("zrcart: cannot write the log to standard output\n"));
    EXPECT_EQ(ReadBytes(folder / "x.zr").size(), 262144u);
}

// A closed stdout or stderr must not hand its number to a file zrcart opens.
TEST(ZrcartProcess, AClosedStdoutOrStderrNeverLandsInAFile)
{
    TempFolder folder;
    const auto noStdout = RunProcess(
        {"/bin/sh", "-c", "exec \"$0\" --simulate --trace=t.txt read rom --size 4096 -o x.zr >&-", kZrcart},
        folder.Path());
    EXPECT_EQ(noStdout.status, 1) << noStdout.err;  // the log is lost: no success
    EXPECT_THAT(noStdout.err, HasSubstr("cannot write the log"));
    const auto trace = ReadBytes(folder / "t.txt");
    EXPECT_EQ(std::string(trace.begin(), trace.end()).find("Reading..."), std::string::npos);
    EXPECT_EQ(ReadBytes(folder / "x.zr").size(), 4096u);

    // The Ctrl-C note goes to stderr by number; with stderr closed it must not go into the dump.
    ChildProcess child({"/bin/sh", "-c",
                        "exec \"$0\" --simulate --sim-timing=fullspeed read rom --size 8388608 -o big.zr 2>&-",
                        kZrcart},
                       folder.Path());
    ASSERT_TRUE(child.WaitForStdout("Time: ", std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 128 + SIGINT);
    std::smatch m;
    const std::string out = child.Out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\nRead size ([0-9]+) is done.\n"))) << out;
    const auto dump = ReadBytes(folder / "big.zr.part");
    EXPECT_FALSE(std::filesystem::exists(folder / "big.zr"));
    EXPECT_EQ(static_cast<long long>(dump.size()), std::stoll(m[1]));
    EXPECT_EQ(std::string(dump.begin(), dump.end()).find("cancelling"), std::string::npos);
}

}  // namespace
}  // namespace zr::test
