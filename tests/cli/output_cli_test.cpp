// Where the command line's outputs go: the dump's final name, the log and
// standard output never go over each other, nor over the simulated cart's
// files; a dump never replaces a file it was not asked to.
#include "cli/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "link/protocol.h"
#include "platform/file.h"
#include "setup/make_port.h"
#include "support/forwarding_port.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

class CliOutputsTest : public ::testing::Test {
protected:
    test::CliRun Run(const std::vector<std::string>& args)
    {
        return test::RunCaught(args, clock, false, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            io.makePort = makePort;
            io.standardStreamIs = standardStreamIs;
        });
    }
    std::string At(const std::string& name) const { return (folder / name).string(); }
    std::vector<std::string> Names(const std::string& sub = ".") const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder / sub))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    ManualClock clock;
    volatile std::sig_atomic_t cancel = 0;
    std::function<PortBundle(const PortOptions&, Clock&)> makePort;
    std::function<bool(int, const std::string&)> standardStreamIs;
};

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& a : args)
        text += a + " ";
    return text;
}

// The log, standard output and the dump compared by the name the dump takes,
// once the default name, the folder and the stamp are applied: exit 2 and
// every file as it was, the log too.
TEST_F(CliOutputsTest, TheDumpsFinalNameIsNeverTheLogOrStandardOutput)
{
    const Bytes old = {'o', 'l', 'd', '\n'};
    std::filesystem::create_directory(At("o"));
    std::string stdoutAt;  // the file the shell sent standard output to; "": a terminal
    standardStreamIs = [this, &stdoutAt](int which, const std::string& path) {
        return which == 1 && !stdoutAt.empty() && platform::SameFile(path, At(stdoutAt));
    };
    struct Case {
        std::vector<std::string> args;
        std::string file;  // stays old
        bool isStdout;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--log", "ZR DEMO CART.zr", "read", "rom", "--size", "4096", "--force"}, "ZR DEMO CART.zr", false,
         "is the log file (--log)"},
        {{"--log", "ZR DEMO CART.zr", "read", "rom", "--size", "4096"}, "ZR DEMO CART.zr", false,
         "is the log file (--log)"},
        {{"--json", "--log", "o/ZR DEMO CART.zr", "read", "rom", "--size", "4096", "-o", "o", "--force"},
         "o/ZR DEMO CART.zr", false, "is the log file (--log)"},
        {{"--json", "read", "rom", "--size", "4096", "-o", "o/", "--force"}, "o/ZR DEMO CART.zr", true,
         "is where standard output goes"},
        {{"--json", "read", "rom", "--size", "4096", "-o", "o/"}, "o/ZR DEMO CART.zr", true,
         "is where standard output goes"},
        {{"--json", "--log", "o/out.json", "detect"}, "o/out.json", true, "is where standard output goes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        WriteBytes(At(c.file), old);
        stdoutAt = c.isStdout ? c.file : "";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--simulate");
        const auto run = Run(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_EQ(ReadBytes(At(c.file)), old);
        EXPECT_FALSE(std::filesystem::exists(At(c.file) + ".part"));
        std::filesystem::remove(At(c.file));
    }
    // A log the run would have made is not left behind.
    const auto fresh = Run({"--simulate", "--log", "ZR DEMO CART.zr", "read", "rom", "--size", "4096"});
    EXPECT_EQ(fresh.status, 2) << fresh.err;
    EXPECT_FALSE(std::filesystem::exists(At("ZR DEMO CART.zr")));
    EXPECT_EQ(Names(), std::vector<std::string>{"o"});
    EXPECT_EQ(Names("o"), std::vector<std::string>{});
}

// An image that the erase before the write would blank: the simulated cart's own file.
TEST_F(CliOutputsTest, AnImageTheEraseWouldBlankIsRefused)
{
    ASSERT_EQ(Run({"--simulate=" + At("self"), "detect"}).status, 0);
    const Bytes rom = ReadBytes(At("self/rom.bin"));
    const Bytes sram = ReadBytes(At("self/sram.bin"));
    for (const std::string memory : {"rom", "sram"}) {
        const auto run = Run({"--simulate=" + At("self"), "--sim-erase-time=0", "write", memory,
                              At("self/" + memory + ".bin"), "--erase"});
        EXPECT_EQ(run.status, 2) << memory << run.err;
        EXPECT_THAT(run.err, HasSubstr("the erase would blank it")) << memory;
    }
    EXPECT_EQ(ReadBytes(At("self/rom.bin")), rom);
    EXPECT_EQ(ReadBytes(At("self/sram.bin")), sram);
}

// -o DIR/ makes the folder; --stamp in the same second takes a number; each
// dump its own file.
TEST_F(CliOutputsTest, StampedDumpsIntoANewFolderNeverOverwrite)
{
    for (int i = 0; i < 3; ++i) {
        const auto run = Run({"--simulate", "read", "sram", "--size", "2048", "-o", "saves/new/", "--stamp"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const auto names = Names("saves/new");
    ASSERT_EQ(names.size(), 3u);
    const std::regex stamped("ZR DEMO CART_\\d{4}-\\d{2}-\\d{2}_\\d{6}(_[23])?\\.ram");
    for (const auto& name : names)
        EXPECT_TRUE(std::regex_match(name, stamped)) << name;
    // --force does not make a stamp replace a file either.
    const auto forced = Run({"--simulate", "read", "sram", "--size", "2048", "-o", "saves/new/", "--stamp", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Names("saves/new").size(), 4u);
    // Without the separator a missing folder is named, not made.
    const auto missing = Run({"--simulate", "read", "sram", "--size", "2048", "-o", "gone/x.ram"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("the folder " + At("gone") + " does not exist"));
    EXPECT_FALSE(std::filesystem::exists(At("gone")));
}

// A cart whose title is blank: a visible name, the extension last.
TEST_F(CliOutputsTest, ABlankTitleGivesAVisibleName)
{
    std::filesystem::create_directory(At("blank"));
    WriteBytes(At("blank/rom.bin"), Bytes(8 << 20, 0x00));
    const auto plain = Run({"--simulate=" + At("blank"), "read", "rom", "--size", "4096"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadBytes(At("cart.zr")).size(), 4096u);
    const auto stamped = Run({"--simulate=" + At("blank"), "read", "sram", "--size", "2048", "--stamp"});
    ASSERT_EQ(stamped.status, 0) << stamped.err;
    const auto names = Names();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return std::regex_match(name, std::regex("cart_\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.ram"));
    })) << ::testing::PrintToString(names);
}

// One flipped byte in the second read's third block.
class DirtyContactPort final : public test::ForwardingPort {
public:
    explicit DirtyContactPort(std::unique_ptr<UsbPort> inner) : ForwardingPort(std::move(inner)) {}
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        const TransferResult result = Inner().Read(pipe, dst, n);
        if (n == BlockSize && ++blocks_ == 1 + 4 + 3)
            dst[0] ^= 0x01;
        return result;
    }

private:
    int blocks_ = 0;
};

// --twice whose reads differ, into a folder where a link stands at NAME.2.part:
// the file it leads to stays, and the JSON names the files kept.
TEST_F(CliOutputsTest, TheSecondReadNeverFollowsALink)
{
    makePort = [](const PortOptions& options, Clock& c) {
        PortBundle bundle = MakePort(options, c);
        bundle.port = std::make_unique<DirtyContactPort>(std::move(bundle.port));
        return bundle;
    };
    WriteBytes(At("victim.txt"), {'v'});
    std::error_code noLinks;
    std::filesystem::create_symlink("victim.txt", At("s.ram.2.part"), noLinks);
    if (noLinks)
        GTEST_SKIP() << "no links here";
    const auto json = nlohmann::json::parse(
        Run({"--json", "--simulate", "read", "sram", "--size", "8192", "--twice", "-o", "s.ram"}).out);
    EXPECT_EQ(json["outcome"], "failed");
    EXPECT_EQ(json["part_file"], At("s.ram.part"));
    EXPECT_EQ(json["second_part_file"], At("s.ram.2.1.part"));
    EXPECT_EQ(ReadBytes(At("victim.txt")), Bytes{'v'});
    EXPECT_EQ(ReadBytes(At("s.ram.2.1.part")).size(), 8192u);
}

// Without the right to write there: the system's own reason, in the JSON too.
TEST_F(CliOutputsTest, AFolderWithoutWriteAccessSaysPermissionDenied)
{
    if (*test::kNoFolderLockReason)
        GTEST_SKIP() << test::kNoFolderLockReason;
    // The user can see into ro/, as into any folder of theirs, but not write there.
    namespace fs = std::filesystem;
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    std::filesystem::create_directory(At("ro"));
    WriteBytes(At("ro/existing.ram"), {'o', 'l', 'd'});
    fs::permissions(At("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    test::CliRun run;
    {
        test::UnprivilegedScope unprivileged;
        if (*unprivileged.Unavailable()) {
            test::UnlockFolder(At("ro"));
            GTEST_SKIP() << unprivileged.Unavailable();
        }
        run = Run({"--json", "--simulate", "read", "sram", "--size", "4096", "-o", "ro/existing.ram", "--force"});
    }
    test::UnlockFolder(At("ro"));
    EXPECT_EQ(run.status, 1);
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_THAT(json.dump(), HasSubstr("Permission denied"));
    EXPECT_THAT(json.dump(), Not(HasSubstr("No such file")));
    EXPECT_EQ(ReadBytes(At("ro/existing.ram")), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace zr
