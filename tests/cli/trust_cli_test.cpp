// zrcart verify, and the backups made before a write or an erase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "support/pattern.h"

namespace zr {
namespace {

using test::ReadBytes;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a new instance, and with it a temporary folder of its own holding the simulated
// cart. The Run() calls within one test share that cart's files, so a later run finds what an
// earlier one wrote.
class TrustCliTest : public ::testing::Test {
protected:
    test::CliRun Run(const std::vector<std::string>& args)
    {
        return test::RunCaught(args, clock, false, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            io.savesFolder = saves;
        });
    }
    // The command bytes the cart received, in order, a run of one command as one entry.
    std::vector<std::string> Commands() const { return test::TraceCommands(folder / "trace.txt"); }
    // Gives an empty list while the folder is missing, where directory_iterator would throw. The
    // order of the entries is unspecified, so the tests take element 0 only after checking that
    // there is exactly one.
    std::vector<std::filesystem::path> Backups() const
    {
        std::vector<std::filesystem::path> found;
        if (std::filesystem::is_directory(saves))
            for (const auto& entry : std::filesystem::directory_iterator(saves))
                found.push_back(entry.path());
        return found;
    }
    // Reads the simulated cart's own file instead of asking the program, so a wrong read by the
    // program cannot hide a change. The file has to exist, so a run with Sim() comes first.
    std::vector<std::uint8_t> CartSram() const { return ReadBytes(folder / "sim" / "sram.bin"); }
    // A traced run starts the file afresh: the erase below expects its own commands alone,
    // although a traced write came before it.
    std::string Trace() const { return "--trace=" + At("trace.txt"); }
    std::string Sim() const { return "--simulate=" + (folder / "sim").string(); }
    std::string At(const std::string& name) const { return (folder / name).string(); }
    std::vector<std::uint8_t> CartRom() const { return ReadBytes(folder / "sim" / "rom.bin"); }

    test::TempFolder folder;
    // Initialised from folder, so it has to stay declared after it. None of its three levels
    // exists at first, which lets a test block them all with a file named data.
    std::filesystem::path saves = folder / "data" / "zrcart" / "saves";
    ManualClock clock;
    volatile std::sig_atomic_t cancel = 0;
};

// A 1 MiB image written, then the file changed in one byte: that byte differs
// in each of the image's eight copies through the ROM, once in the first.
TEST_F(TrustCliTest, VerifyComparesTheCartWithAFileAndWritesNothing)
{
    auto image = test::Pattern(1 << 20, 4);
    WriteBytes(At("img.bin"), image);
    ASSERT_EQ(Run({Sim(), "write", "rom", "img.bin", "--erase", "--verify=none"}).status, 0);
    // Kept for two uses: the byte the cart should report at the difference, and the check at the
    // end that no verify changed the ROM.
    const auto rom = CartRom();

    const auto agree = Run({Sim(), "verify", "rom", "img.bin"});
    EXPECT_EQ(agree.status, 0) << agree.err;
    EXPECT_THAT(agree.out, HasSubstr("Verifying...\nVerify size 8388608 is done.\n"));
    EXPECT_THAT(agree.err, HasSubstr("verify: OK"));

    // XOR with a nonzero value gives a different byte whatever the pattern holds. Offset 70000
    // lies in block 17 of 4096 bytes (17 * 4096 = 69632), and each further copy is 256 blocks on,
    // so eight separate blocks differ.
    image[70000] ^= 0x81;
    WriteBytes(At("img.bin"), image);
    const auto differ = Run({Sim(), "verify", "rom", "img.bin"});
    EXPECT_EQ(differ.status, 1);
    const std::string first = "the first difference is at offset 70000 (0x011170): file 0x" ;
    EXPECT_THAT(differ.out, HasSubstr("Error: the cart differs from the file in 8 blocks of 4096; " + first));
    EXPECT_THAT(differ.err, HasSubstr("zrcart: verify: the cart differs from the file in 8 blocks of 4096; " + first));
    EXPECT_THAT(differ.out, Not(HasSubstr("is done.")));

    // Only the first copy is compared here, so one difference is left. It is counted in blocks of
    // 512, where offset 70000 falls in block 136.
    const auto imageOnly = Run({Sim(), "verify", "rom", "img.bin", "--verify=image"});
    EXPECT_EQ(imageOnly.status, 1);
    EXPECT_THAT(imageOnly.out, HasSubstr("in 1 block of 512; " + first));

    const auto json = Run({"--json", Sim(), "verify", "rom", "img.bin"});
    EXPECT_EQ(json.status, 1);
    const auto o = nlohmann::json::parse(json.out);
    EXPECT_EQ(o["operation"], "verify");
    EXPECT_EQ(o["memory"], "rom");
    EXPECT_EQ(o["outcome"], "failed");
    EXPECT_EQ(o["file"], At("img.bin"));
    EXPECT_EQ(o["span"], 8388608);
    EXPECT_EQ(o["verify"]["result"], "mismatch");
    EXPECT_EQ(o["verify"]["offset"], 70000);
    // rom was read before the image was changed, so expected is the file's new byte and read is
    // the cart's old one.
    EXPECT_EQ(o["verify"]["expected"], image[70000]);
    EXPECT_EQ(o["verify"]["read"], rom[70000]);
    EXPECT_EQ(o["verify"]["blocks"], 8);

    // The cart is as the write left it.
    EXPECT_EQ(CartRom(), rom);
}

// The span follows the file, 8192 bytes, whereas the 1 MiB ROM image above was compared over the
// full 8388608.
TEST_F(TrustCliTest, VerifyOfTheSramComparesOverTheFilesLength)
{
    const auto save = test::Pattern(8192, 6);
    WriteBytes(At("save.ram"), save);
    ASSERT_EQ(Run({Sim(), "write", "sram", "save.ram", "--no-backup"}).status, 0);
    const auto agree = Run({"--json", Sim(), "verify", "sram", "save.ram"});
    EXPECT_EQ(agree.status, 0) << agree.err;
    const auto o = nlohmann::json::parse(agree.out);
    EXPECT_EQ(o["outcome"], "done");
    EXPECT_EQ(o["span"], 8192);
    EXPECT_EQ(o["verify"]["result"], "ok");
}

TEST_F(TrustCliTest, VerifyWithoutItsFileOrItsCartIsNotDone)
{
    const auto missing = Run({Sim(), "verify", "rom", "missing.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr("Open file: " + At("missing.bin") + "\n"));
    EXPECT_THAT(missing.out, HasSubstr("Error: "));
    EXPECT_THAT(missing.out, Not(HasSubstr("Verifying...")));

    // The file has to exist for this run, so that the absent cart is the one thing wrong with it.
    WriteBytes(At("img.bin"), test::Pattern(4096, 1));
    const auto noCart = Run({"--simulate", "--sim-fault=absent", "verify", "rom", "img.bin"});
    EXPECT_EQ(noCart.status, 1);
    EXPECT_THAT(noCart.out, HasSubstr("ZR USB FLASH Cart is not found!\n"));

    // These are refused as command lines: exit status 2, not the 1 of a run that failed, and
    // nothing on stdout, not even the "Open file" line.
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {"--simulate", "verify", "rom"},
             {"--simulate", "verify", "rom", "img.bin", "--verify=none"},
             {"--simulate", "verify", "rom", "img.bin", "--erase"},
             {"--simulate", "verify", "rom", "img.bin", "-o", "x"},
         }) {
        const auto run = Run(usage);
        EXPECT_EQ(run.status, 2) << usage.back() << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The SRAM's bytes as they were are on disk before the first write or erase
// command reaches the cart, and named on stderr and in --json.
TEST_F(TrustCliTest, WriteAndEraseOfTheSramBackItUpFirst)
{
    // The old save fills all 32768 bytes and the new one has 8192, each from its own seed. The
    // backup must therefore match the whole old save, not just the part about to be overwritten.
    const auto old = test::Pattern(32768, 11);
    WriteBytes(At("old.ram"), old);
    ASSERT_EQ(Run({Sim(), "write", "sram", "old.ram", "--no-backup"}).status, 0);
    EXPECT_TRUE(Backups().empty()) << "none with --no-backup";
    WriteBytes(At("new.ram"), test::Pattern(8192, 12));

    // --verify=none keeps a read-back out of the trace, so the command list checked below can end
    // with the write's 25.
    const auto write = Run({"--json", Sim(), Trace(), "write", "sram", "new.ram", "--verify=none"});
    ASSERT_EQ(write.status, 0) << write.err;
    ASSERT_EQ(Backups().size(), 1u);
    const std::filesystem::path backup = Backups()[0];
    EXPECT_EQ(ReadBytes(backup), old);
    // std::regex: gtest's own regular expressions on Windows know no brackets.
    EXPECT_TRUE(std::regex_match(backup.filename().string(), std::regex("ZR DEMO CART_[0-9-]+_[0-9]+\\.ram")))
        << backup.filename().string();
    EXPECT_THAT(write.err, HasSubstr("zrcart: the SRAM is backed up in " + backup.string() + "\n"));
    const auto o = nlohmann::json::parse(write.out);
    EXPECT_EQ(o["backup_file"], backup.string());
    EXPECT_EQ(o["outcome"], "done");
    // The title, the whole SRAM read, and only then the write.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"ba", "1a", "ba", "2a", "ba", "25"}));
    // The log on stdout is the write's own.
    const auto plain = Run({Sim(), "write", "sram", "old.ram", "--verify=none", "--no-backup"});
    // Position 0 means that nothing was printed ahead of the write's log. This run also puts the
    // old save back on the cart, and the erase's backup below is compared with it.
    EXPECT_EQ(plain.out.find("Open file: "), 0u) << plain.out;

    // Cleared so that the one backup counted next can only be the erase's.
    std::filesystem::remove_all(saves);
    const auto erase = Run({Sim(), Trace(), "erase", "sram"});
    ASSERT_EQ(erase.status, 0) << erase.err;
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(ReadBytes(Backups()[0]), old);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"ba", "1a", "ba", "2a", "2e"}));
    EXPECT_THAT(erase.out, ::testing::StartsWith("Erasing...\n"));

    // A ROM erase only with --backup, its backup the whole ROM.
    std::filesystem::remove_all(saves);
    const auto rom = CartRom();
    ASSERT_EQ(Run({Sim(), "--sim-erase-time=1", "erase", "rom"}).status, 0);
    EXPECT_TRUE(Backups().empty());
    // The erase above went through rom.bin, so the earlier contents are put back; the next backup
    // is compared with them.
    WriteBytes(folder / "sim" / "rom.bin", rom);
    ASSERT_EQ(Run({Sim(), "--sim-erase-time=1", "erase", "rom", "--backup"}).status, 0);
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(Backups()[0].extension(), ".zr");
    EXPECT_EQ(ReadBytes(Backups()[0]), rom);
}

// No backup, no change: a folder that cannot be made, a read that fails, no cart.
TEST_F(TrustCliTest, NothingChangesWhenTheBackupCannotBeMade)
{
    WriteBytes(At("new.ram"), test::Pattern(8192, 13));
    ASSERT_EQ(Run({Sim(), "erase", "sram", "--no-backup"}).status, 0);  // the cart's files made
    const auto sram = CartSram();
    WriteBytes(folder / "data", {1});  // a file where the folder should be
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{Sim(), Trace(), "write", "sram", "new.ram"}, "cannot make the folder "},
        {{Sim(), Trace(), "erase", "sram"}, "cannot make the folder "},
    };
    for (const auto& c : cases) {
        const auto run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.args[3];
        EXPECT_THAT(run.err, HasSubstr("zrcart: the backup could not be made: " + c.reason));
        EXPECT_THAT(run.err, HasSubstr("nothing was written or erased"));
        EXPECT_EQ(CartSram(), sram);
        // The SRAM was already erased at the start, so a second erase could leave the same bytes
        // and pass the comparison above. The trace settles it: neither the write command 25 nor
        // the erase command 2e may appear.
        for (const auto& command : Commands())
            EXPECT_TRUE(command != "25" && command != "2e") << command;
    }

    // With the blocking file gone the folder can be made, so the next failure comes from the read
    // alone.
    std::filesystem::remove(folder / "data");
    // The cart fails to deliver the fifth block of the backup.
    const auto fault = Run({"--json", Sim(), Trace(), "--sim-fault=short@8", "write", "sram", "new.ram"});
    EXPECT_EQ(fault.status, 1);
    const auto o = nlohmann::json::parse(fault.out);
    EXPECT_EQ(o["outcome"], "failed");
    EXPECT_THAT(o["error"].get<std::string>(), HasSubstr("the backup could not be made: the cart did not deliver"));
    EXPECT_FALSE(o.contains("backup_file"));
    EXPECT_EQ(CartSram(), sram);
    EXPECT_THAT(Commands(), Not(::testing::Contains("25")));
    // Backups() lists whatever the folder holds, so a partly written file left there under another
    // name would fail this too.
    EXPECT_TRUE(Backups().empty()) << "no backup is named that is not whole";

    const auto absent = Run({"--simulate", "--sim-fault=absent", "erase", "sram"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_THAT(absent.err, HasSubstr("nothing was written or erased"));
}

}  // namespace
}  // namespace zr
