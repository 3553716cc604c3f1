// zrcart verify, and the backups made before a write or an erase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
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

class TrustCliTest : public ::testing::Test {
protected:
    test::CliRun Run(const std::vector<std::string>& args)
    {
        return test::RunCaught(args, clock, false, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
        });
    }
    std::string Sim() const { return "--simulate=" + (folder / "sim").string(); }
    std::string At(const std::string& name) const { return (folder / name).string(); }
    std::vector<std::uint8_t> CartRom() const { return ReadBytes(folder / "sim" / "rom.bin"); }

    test::TempFolder folder;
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
    const auto rom = CartRom();

    const auto agree = Run({Sim(), "verify", "rom", "img.bin"});
    EXPECT_EQ(agree.status, 0) << agree.err;
    EXPECT_THAT(agree.out, HasSubstr("Verifying...\nVerify size 8388608 is done.\n"));
    EXPECT_THAT(agree.err, HasSubstr("verify: OK"));

    image[70000] ^= 0x81;
    WriteBytes(At("img.bin"), image);
    const auto differ = Run({Sim(), "verify", "rom", "img.bin"});
    EXPECT_EQ(differ.status, 1);
    const std::string first = "the first difference is at offset 70000 (0x011170): file 0x" ;
    EXPECT_THAT(differ.out, HasSubstr("Error: the cart differs from the file in 8 blocks of 4096; " + first));
    EXPECT_THAT(differ.err, HasSubstr("zrcart: verify: the cart differs from the file in 8 blocks of 4096; " + first));
    EXPECT_THAT(differ.out, Not(HasSubstr("is done.")));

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
    EXPECT_EQ(o["verify"]["expected"], image[70000]);
    EXPECT_EQ(o["verify"]["read"], rom[70000]);
    EXPECT_EQ(o["verify"]["blocks"], 8);

    // The cart is as the write left it.
    EXPECT_EQ(CartRom(), rom);
}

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

    WriteBytes(At("img.bin"), test::Pattern(4096, 1));
    const auto noCart = Run({"--simulate", "--sim-fault=absent", "verify", "rom", "img.bin"});
    EXPECT_EQ(noCart.status, 1);
    EXPECT_THAT(noCart.out, HasSubstr("ZR USB FLASH Cart is not found!\n"));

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

}  // namespace
}  // namespace zr
