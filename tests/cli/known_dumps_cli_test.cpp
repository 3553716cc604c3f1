// identify, the lists of known dumps, and read's --size auto, --twice,
// -o FOLDER and --stamp, on the simulated cart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/cli_args.h"
#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "cli/run_cli.h"
#include "core/checksum.h"
#include "core/clock.h"
#include "dat/known_dumps.h"
#include "link/protocol.h"
#include "setup/make_port.h"
#include "support/pattern.h"
#include "support/forwarding_port.h"

namespace zr {
namespace {

using test::ReadBytes;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;

// A game: bytes with no shorter period than their own length.
inline std::vector<std::uint8_t> Game(std::size_t n, std::uint32_t seed) { return test::Pattern(n, seed); }

std::vector<std::uint8_t> Repeat(const std::vector<std::uint8_t>& game, std::size_t times)
{
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < times; ++i)
        all.insert(all.end(), game.begin(), game.end());
    return all;
}

FileChecksums SumsOf(const std::vector<std::uint8_t>& bytes)
{
    Checksums sums;
    sums.Update(bytes.data(), bytes.size());
    return sums.Result();
}

// One game of a list: its name, and the bytes it stands for.
struct ListedGame {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Left empty, the entry is written without a status attribute.
    std::string status = {};
    std::string sha1 = {};  // given in place of the bytes' own
};

// Writes the list as XML with sizes and sums worked out from the games' bytes. Names go in
// unescaped, so they must not hold characters such as & or quotes.
std::string LogiqxList(const std::vector<ListedGame>& games)
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
                       "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n"
                       "<header><name>test</name></header>\n";
    for (const auto& g : games) {
        const FileChecksums sums = SumsOf(g.bytes);
        // The CRC32 is written in capitals while the program's own sums are lower case, so a match
        // also shows that letter case does not matter.
        std::string crc = sums.crc32;
        for (char& c : crc)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text += "<game name=\"" + g.name + "\"><rom name=\"" + g.name + ".zr\" size=\"" +
                std::to_string(g.bytes.size()) + "\" crc=\"" + crc + "\" sha1=\"" +
                (g.sha1.empty() ? sums.sha1 : g.sha1) + "\"" +
                (g.status.empty() ? "" : " status=\"" + g.status + "\"") + "/></game>\n";
    }
    return text + "</datafile>\n";
}

// A contact that gives one wrong byte: the n-th block read from the cart
// comes with its first byte flipped.
class DirtyContactPort final : public test::ForwardingPort {
public:
    // Takes over the real port; badBlock counts from 1.
    DirtyContactPort(std::unique_ptr<UsbPort> inner, int badBlock) : ForwardingPort(std::move(inner)), badBlock_(badBlock)
    {
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        const TransferResult result = Inner().Read(pipe, dst, n);
        // The count moves only for reads asked for exactly BlockSize bytes, since the size is
        // tested first; other transfers pass unchanged and uncounted. The flip comes after the
        // inner read has filled dst, and happens once, as the count then goes past badBlock_.
        if (n == BlockSize && ++blocks_ == badBlock_)
            dst[0] ^= 0x01;
        return result;
    }

private:
    int badBlock_;
    int blocks_ = 0;
};

// Runs commands one after another in one temporary folder. The simulated cart's path and the files
// stay the same between the runs of a test, so what one run writes the next can read back.
// Relative names given to a command and names passed to At mean the same files.
class KnownDumpsCliTest : public ::testing::Test {
protected:
    // Uses the fixture's folder as the program's own and its "lists" subfolder as the user's lists
    // of known dumps. That subfolder does not exist until a test writes into it, which is how a
    // test runs without lists. The false says that stderr is not a terminal.
    CliRun Run(std::vector<std::string> args)
    {
        cancel = 0;  // each run is a process of its own, its Ctrl-C flag clear at the start
        return test::RunCaught(args, clock, false, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            // Empty unless the test has set it; a test that wants a faulty port must do so before
            // calling Run.
            io.makePort = makePort;
            io.knownDumpsFolder = folder / "lists";
        });
    }
    std::string Sim() const { return "--simulate=" + (folder / "sim").string(); }
    std::string At(const std::string& name) const { return (folder / name).string(); }
    void WriteText(const std::string& name, const std::string& text)
    {
        // Makes the parent first, so that a name such as "lists/a.xml" works in a fresh folder.
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // False in a build that cannot read XML lists; tests that need them skip themselves or leave
    // out those checks.
    static bool Lists() { return KnownDumpListsSupported(); }

    test::TempFolder folder;
    ManualClock clock;
    volatile std::sig_atomic_t cancel = 0;
    std::function<PortBundle(const PortOptions&, Clock&)> makePort;
};

TEST_F(KnownDumpsCliTest, IdentifyShowsSumsAndGameSizeOfEachFile)
{
    const auto game = Game(65536, 1);
    // Eight copies of 65536 bytes make 524288, and identify must find its way back to the 65536.
    WriteBytes(At("eight.zr"), Repeat(game, 8));
    WriteBytes(At("odd.bin"), Game(5000, 2));
    std::filesystem::create_directory(At("folder"));
    const auto run = Run({"identify", "eight.zr", "missing.zr", "folder", "odd.bin"});
    EXPECT_EQ(run.status, 1);  // two files could not be read
    const FileChecksums sums = SumsOf(Repeat(game, 8));
    EXPECT_THAT(run.out, HasSubstr("eight.zr:\n  size: 524288 bytes\n  CRC32: " + sums.crc32 + "\n  SHA-1: " +
                                   sums.sha1 + "\n  SHA-256: " + sums.sha256 + "\n  MD5: " + sums.md5 +
                                   "\n  game size: 65536 bytes (8 copies)\n"));
    EXPECT_THAT(run.out, HasSubstr("odd.bin:\n  size: 5000 bytes\n"));
    EXPECT_THAT(run.out, HasSubstr("  game size: 5000 bytes\n"));
    // The reasons are the system's own words.
    EXPECT_THAT(run.err, HasSubstr("zrcart: missing.zr: cannot read it ("));
    EXPECT_THAT(run.err, HasSubstr("zrcart: folder: cannot read it ("));
    // No lists: nothing said of known dumps.
    EXPECT_THAT(run.out, Not(HasSubstr("known")));

    // With --json each file gives one object on a line of its own, in the order named, and a file
    // that cannot be read gets one too.
    const auto json = Run({"--json", "identify", "eight.zr", "missing.zr"});
    EXPECT_EQ(json.status, 1);
    const auto lines = test::SplitLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["file"], "eight.zr");
    EXPECT_EQ(first["size"], 524288);
    EXPECT_EQ(first["game_size"], 65536);
    EXPECT_EQ(first["sha256"], sums.sha256);
    EXPECT_EQ(first["md5"], sums.md5);
    // Without lists the key is absent altogether, not null.
    EXPECT_FALSE(first.contains("known"));
    const auto second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(second["outcome"], "failed");
    EXPECT_THAT(second["error"].get<std::string>(), HasSubstr("cannot read it"));
}

TEST_F(KnownDumpsCliTest, IdentifyNamesTheGameFromTheLists)
{
    if (!Lists())
        GTEST_SKIP() << "this build reads no XML lists";
    const auto alpha = Game(131072, 3), beta = Game(4096, 4), gamma = Game(2048, 5);
    // --dat lists first, then the user's folder by name; a bad list is said and skipped.
    WriteText("mine.dat", LogiqxList({{"Alpha (World)", alpha}, {"Beta", beta, "baddump"}}));
    // Alpha stands in both lists under different names, so the name printed tells which list was
    // asked first. Gamma's SHA-1 is replaced here, which leaves it agreeing in size and CRC32
    // only.
    WriteText("lists/a.xml", LogiqxList({{"Alpha (World) [dup]", alpha}, {"Gamma", gamma, "", std::string(40, '0')}}));
    WriteText("lists/b.dat", "<datafile>\n<game name=\"x\">\n<rom size=\"1\"\n</datafile>\n");
    WriteText("lists/c.dat", "clrmamepro (\n\tname \"x\"\n)\n");
    // Neither .dat nor .xml, so it must be passed over without a message.
    WriteText("lists/notes.txt", "not a list");
    // 64 copies of 131072 bytes are 8388608. The list knows only the first 131072, so the match
    // has to be made on the game's size, not the file's.
    WriteBytes(At("alpha.zr"), Repeat(alpha, 64));  // the whole 8 MiB span
    WriteBytes(At("beta.bin"), beta);
    WriteBytes(At("gamma.bin"), gamma);
    WriteBytes(At("other.bin"), Game(2048, 6));

    const auto run = Run({"identify", "--dat", "mine.dat", "alpha.zr", "beta.bin", "gamma.bin", "other.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  known good: Alpha (World) (from mine.dat), its first 131072 bytes\n"));
    EXPECT_THAT(run.out, HasSubstr("  listed as a bad dump: Beta (from mine.dat), status baddump\n"));
    EXPECT_THAT(run.out, HasSubstr("  not a known dump: Gamma (from a.xml) has this size and CRC32 but another SHA-1\n"));
    // Two entries from mine.dat and two from a.xml; Alpha counts twice, and the two lists that
    // could not be read add nothing.
    EXPECT_THAT(run.out, HasSubstr("  no match in 4 known dumps\n"));
    const auto inLists = [this](const char* name) { return (folder / "lists" / name).string(); };
    EXPECT_THAT(run.err, HasSubstr("zrcart: list of known dumps " + inLists("b.dat") + ": line 4 (byte "));
    EXPECT_THAT(run.err, HasSubstr("zrcart: list of known dumps " + inLists("c.dat") +
                                   ": a ClrMamePro text list; give its XML (logiqx) form instead\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("notes.txt")));

    // Without --dat only the folder's lists are left: two entries, and Alpha now goes by the name
    // a.xml gives it.
    const auto json = Run({"--json", "identify", "alpha.zr", "gamma.bin"});
    const auto lines = test::SplitLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["known"],
              (nlohmann::json{{"entries", 2}, {"result", "good"}, {"name", "Alpha (World) [dup]"}, {"dat", "a.xml"},
                              {"status", nullptr}, {"bytes", 131072}, {"checked", {"crc32", "sha1"}},
                              {"agreed", {"crc32", "sha1"}}}));
    // The size and CRC32 agree for Gamma, so the object names the sum that does not.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["known"]["differs"], "SHA-1");

    // A --dat that does not read is said; the files are still identified, and the status is 1.
    const auto missing = Run({"identify", "--dat", "none.dat", "other.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("zrcart: list of known dumps " + At("none.dat") + ": cannot read it ("));
    // The folder's a.xml still counts, with its two entries.
    EXPECT_THAT(missing.out, HasSubstr("no match in 2 known dumps"));
}

TEST_F(KnownDumpsCliTest, ReadSizeAutoKeepsOnlyTheGame)
{
    // 262144 bytes go 32 times into the 8388608 of the ROM's span.
    const auto game = Game(262144, 7);
    WriteBytes(At("game.zr"), game);
    ASSERT_EQ(Run({Sim(), "write", "rom", "game.zr", "--erase"}).status, 0);
    // Written only where lists can be read; the size must be found without them as well.
    if (Lists())
        WriteText("lists/list.dat", LogiqxList({{"Seven", game}}));

    const auto run = Run({Sim(), "read", "rom", "--size", "auto", "-o", "back.zr"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(At("back.zr")), game);
    // The log tells what was read from the cart, the whole span, while the file holds only the
    // game.
    EXPECT_THAT(run.out, HasSubstr("Read size 8388608 is done.\n"));
    // The sums are those of the bytes kept, not of the span, so they can be looked up in a list.
    EXPECT_THAT(run.err, HasSubstr(test::ChecksumLines(game)));
    EXPECT_THAT(run.err, HasSubstr("zrcart: read the whole span of 8388608 bytes; kept the game's 262144 bytes\n"));
    if (Lists()) {
        EXPECT_THAT(run.err, HasSubstr("known good: Seven (from list.dat)\n"));
    }
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("back.zr.")));

    const auto json = nlohmann::json::parse(Run({"--json", Sim(), "read", "sram", "--size", "auto", "-o", "s.ram"}).out);
    EXPECT_EQ(json["outcome"], "done");
    EXPECT_EQ(json["span"], 32768);
    // The SRAM was not written by this test, so the size kept is compared with the file made and
    // not with a fixed number; span and bytes stay at the full 32768.
    EXPECT_EQ(json["kept"], std::filesystem::file_size(At("s.ram")));
    EXPECT_EQ(json["bytes"], 32768);
}

// Without --size a 4 MiB game comes whole (the window's 2 MiB preset would
// cut it), and the SRAM whole even when it repeats itself, as a save may.
TEST_F(KnownDumpsCliTest, ReadWithoutSizeTakesTheGameAndTheWholeSram)
{
    // Half of the 8 MiB span, so a read of the whole span without cutting would also fail the
    // comparison below.
    const auto game = Game(4194304, 9);
    WriteBytes(At("game.zr"), game);
    ASSERT_EQ(Run({Sim(), "write", "rom", "game.zr", "--erase", "--verify=none"}).status, 0);
    const auto rom = Run({Sim(), "read", "rom", "-o", "back.zr"});
    EXPECT_EQ(rom.status, 0) << rom.err;
    EXPECT_EQ(ReadBytes(At("back.zr")), game);

    std::vector<std::uint8_t> save;
    const auto block = Game(2048, 10);
    // 16 blocks of 2048 bytes fill the 32768 of the SRAM. Looking for repeats would cut this save
    // to 2048 bytes, so getting it back whole shows that no such search was made.
    for (int i = 0; i < 16; ++i)
        save.insert(save.end(), block.begin(), block.end());
    WriteBytes(At("save.ram"), save);
    ASSERT_EQ(Run({Sim(), "write", "sram", "save.ram"}).status, 0);
    const auto sram = Run({Sim(), "read", "sram", "-o", "back.ram"});
    EXPECT_EQ(sram.status, 0) << sram.err;
    EXPECT_EQ(ReadBytes(At("back.ram")), save);
    EXPECT_THAT(sram.out, HasSubstr("Read size 32768 is done.\n"));
}

// A file far larger than any dump is refused unread (sparse: 1 TiB costs
// nothing on the disk, and reading it whole would end the program); the
// files beside it are still reported, each as its own JSON object.
TEST_F(KnownDumpsCliTest, IdentifyRefusesAHugeFileAndReportsTheOthers)
{
    const auto game = Game(65536, 8);
    WriteBytes(At("a.zr"), game);
    {
        // The inner scope closes the stream, so its byte is written before the file is resized.
        std::ofstream(At("big.bin"), std::ios::binary) << "x";
    }
    std::error_code ec;
    // 2 to the 40th is 1099511627776, the size the message below gives. The shift needs a 64-bit
    // operand, as an int is too narrow for it on the usual platforms. A file system that refuses
    // such a size skips the test.
    std::filesystem::resize_file(At("big.bin"), std::uint64_t{1} << 40, ec);
    if (ec)
        GTEST_SKIP() << "no sparse 1 TiB file here: " << ec.message();
    const auto json = Run({"--json", "identify", "big.bin", "a.zr"});
    EXPECT_EQ(json.status, 1);
    const auto lines = test::SplitLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const auto big = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(big["file"], "big.bin");
    EXPECT_EQ(big["outcome"], "failed");
    // The JSON error carries the whole message, with its "zrcart: " in front.
    EXPECT_EQ(big["error"], "zrcart: big.bin: 1099511627776 bytes, far larger than any dump of this cart (8 MiB); "
                            "not read");
    const auto good = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(good["outcome"], "done");
    EXPECT_EQ(good["md5"], SumsOf(game).md5);
    // Only the refused file is spoken of on stderr; the good one adds no line.
    EXPECT_EQ(test::SplitLines(json.err).size(), 1u) << json.err;
}

// --strict: exit 1 unless every file is known good; only a longer sum makes one.
TEST_F(KnownDumpsCliTest, IdentifyStrictNeedsEveryFileKnownGood)
{
    if (!Lists())
        GTEST_SKIP() << "this build reads no XML lists";
    const auto good = Game(4096, 9), crcOnly = Game(4096, 10), bad = Game(4096, 11);
    WriteBytes(At("good.bin"), good);
    WriteBytes(At("crc.bin"), crcOnly);
    WriteBytes(At("bad.bin"), bad);
    WriteText("l.dat", LogiqxList({{"Good", good}, {"Bad", bad, "baddump"}}));
    const FileChecksums sums = SumsOf(crcOnly);
    // The SHA-1's first digit gives way to a space: still 40 characters, but not 40 hex digits.
    // The entry is thus left with its CRC32 alone, plus a warning about the SHA-1.
    WriteText("crc.dat", "<datafile><game name=\"OnlyCrc\"><rom size=\"4096\" crc=\"" + sums.crc32 +
                             "\" sha1=\" " + sums.sha1.substr(1) + "\"/></game></datafile>");

    EXPECT_EQ(Run({"identify", "--strict", "--dat", "l.dat", "good.bin"}).status, 0);
    // The same two files as in the strict run below: a listed bad dump is reported either way, but
    // only --strict makes it a failure.
    EXPECT_EQ(Run({"identify", "--dat", "l.dat", "good.bin", "bad.bin"}).status, 0);
    const auto badRun = Run({"identify", "--strict", "--dat", "l.dat", "good.bin", "bad.bin"});
    EXPECT_EQ(badRun.status, 1);
    EXPECT_THAT(badRun.out, HasSubstr("  listed as a bad dump: Bad (from l.dat), status baddump\n"));
    // A matching size and CRC32 are not enough for --strict.
    const auto crcRun = Run({"identify", "--strict", "--dat", "crc.dat", "crc.bin"});
    EXPECT_EQ(crcRun.status, 1);
    EXPECT_THAT(crcRun.out, HasSubstr("  only the CRC32 checked: OnlyCrc (from crc.dat) has this size and CRC32 and "
                                      "gives no longer sum\n  warning: OnlyCrc (from crc.dat): its SHA-1 \" "));
    const auto json = nlohmann::json::parse(Run({"--json", "identify", "--dat", "crc.dat", "crc.bin"}).out);
    EXPECT_EQ(json["known"]["result"], "crc32-only");
    // The unusable SHA-1 must not be named among the sums checked.
    EXPECT_EQ(json["known"]["checked"], nlohmann::json::array({"crc32"}));
    EXPECT_EQ(json["known"]["warnings"].size(), 1u);
    // No lists at all: nothing is known good.
    EXPECT_EQ(Run({"identify", "--strict", "good.bin"}).status, 1);
}

// A list named twice, or named and in the folder, is read once; a missing
// one stops a read before anything is made.
TEST_F(KnownDumpsCliTest, ListsGivenTwiceAreReadOnceAndAMissingOneIsAnError)
{
    if (!Lists())
        GTEST_SKIP() << "this build reads no XML lists";
    const auto game = Game(2048, 12);
    WriteBytes(At("g.bin"), game);
    WriteText("lists/l.dat", LogiqxList({{"G", game}}));
    // The one list is reached three ways: by a relative path, by its full path and through the
    // folder.
    const auto run = Run({"identify", "--dat", "lists/l.dat", "--dat", At("lists/l.dat"), "g.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  known good: G (from l.dat)\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("no match")));
    const auto json = nlohmann::json::parse(Run({"--json", "identify", "--dat", "lists/l.dat", "g.bin"}).out);
    // A second reading would make this 2.
    EXPECT_EQ(json["known"]["entries"], 1);

    // Unlike identify, which goes on without a list it cannot read, a read stops with status 1 and
    // leaves no output file.
    const auto read = Run({"--json", Sim(), "read", "sram", "--size", "4096", "-o", "s.ram", "--dat", "none.dat"});
    EXPECT_EQ(read.status, 1);
    EXPECT_FALSE(std::filesystem::exists(At("s.ram")));
    // The failure still gives a JSON object on stdout, while stderr says that nothing was read.
    const auto object = nlohmann::json::parse(read.out);
    EXPECT_EQ(object["outcome"], "failed");
    EXPECT_THAT(object["error"].get<std::string>(), HasSubstr("none.dat: cannot read it ("));
    EXPECT_THAT(read.err, HasSubstr("zrcart: nothing was read\n"));
}

// A 3 MiB game fills the ROM as 3 + 3 + 2 MiB; --size auto keeps the 3 MiB a
// list names, where the powers of two would keep all 8.
TEST_F(KnownDumpsCliTest, ReadSizeAutoKeepsTheSizeAListGives)
{
    if (!Lists())
        GTEST_SKIP() << "this build reads no XML lists";
    // 3 << 20 is 3145728 bytes. The third copy is cut off at 2 MiB, so the span is no whole number
    // of games and does not halve into equal parts.
    const auto game = Game(3 << 20, 13);
    WriteBytes(At("game.zr"), game);
    ASSERT_EQ(Run({Sim(), "write", "rom", "game.zr", "--erase"}).status, 0);
    // Lies beside the dumps and not in the lists folder, so it counts only where --dat names it.
    WriteText("l.dat", LogiqxList({{"Three", game}}));

    const auto run = Run({Sim(), "read", "rom", "--size", "auto", "-o", "back.zr", "--dat", "l.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(At("back.zr")), game);
    EXPECT_THAT(run.err, HasSubstr("kept the game's 3145728 bytes\n"));
    EXPECT_THAT(run.err, HasSubstr("known good: Three (from l.dat)\n"));

    // A size given outright is kept to, even though the span holds a shorter game; identify must
    // then find the 3 MiB at the start of the 8 MiB file by the list's size.
    const auto whole = Run({Sim(), "read", "rom", "--size", "8M", "-o", "whole.zr"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto identify = Run({"identify", "--dat", "l.dat", "whole.zr"});
    EXPECT_THAT(identify.out, HasSubstr("  known good: Three (from l.dat), its first 3145728 bytes\n"));
}

TEST_F(KnownDumpsCliTest, ReadTwiceKeepsTheDumpWhenTheReadsAgree)
{
    // 8192 bytes are four blocks of 2048, each fetched twice.
    const auto run = Run({Sim(), "read", "sram", "--size", "8192", "--twice", "-o", "s.ram"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("zrcart: two reads agree\n"));
    EXPECT_THAT(run.out, HasSubstr("Reading again...\n"));
    EXPECT_EQ(std::filesystem::file_size(At("s.ram")), 8192u);
    const auto json = nlohmann::json::parse(Run({"--json", Sim(), "read", "sram", "--size", "8192", "--twice",
                                                 "-o", "t.ram"}).out);
    // Agreement is told by the result alone, without the block count and offset that a difference
    // brings.
    EXPECT_EQ(json["reads"], (nlohmann::json{{"result", "agree"}}));
}

TEST_F(KnownDumpsCliTest, ReadTwiceKeepsBothReadsWhenTheyDiffer)
{
    // The title's block, four blocks of the first read, then the second
    // read's third block comes in wrong.
    makePort = [](const PortOptions& options, Clock& c) {
        // The usual simulated port is built first and then wrapped; the wrapper takes ownership of
        // it and goes back in the same bundle.
        PortBundle bundle = MakePort(options, c);
        // This is the eighth block in all. As the third of its read it starts at 2 * 2048 = 4096,
        // the offset expected below.
        bundle.port = std::make_unique<DirtyContactPort>(std::move(bundle.port), 1 + 4 + 3);
        return bundle;
    };
    WriteBytes(At("s.ram"), {1, 2, 3});  // an older dump stays as it was
    // --force permits replacing s.ram, yet with two reads that differ there is no dump to put in
    // its place.
    const auto run = Run({Sim(), "read", "sram", "--size", "8192", "--twice", "-o", "s.ram", "--force"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("Error: the two reads differ in 1 blocks; the first difference is at offset 4096\n"));
    EXPECT_THAT(run.err, HasSubstr("zrcart: the two reads differ in 1 blocks of 2048 bytes, the first at offset 4096; "
                                   "both are kept: " + At("s.ram.part") + " and " + At("s.ram.2.part") + "\n"));
    // Both reads ran to their end, so the message for an unfinished dump would be wrong here.
    EXPECT_THAT(run.err, Not(HasSubstr("did not finish")));
    EXPECT_EQ(ReadBytes(At("s.ram")), (std::vector<std::uint8_t>{1, 2, 3}));
    const auto first = ReadBytes(At("s.ram.part")), second = ReadBytes(At("s.ram.2.part"));
    ASSERT_EQ(first.size(), 8192u);
    ASSERT_EQ(second.size(), 8192u);
    // Exactly the flipped bit, which shows that each file holds its own read and neither was
    // mended from the other.
    EXPECT_EQ(first[4096] ^ second[4096], 0x01);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 4096, second.begin()));

    // With these gone, the JSON run has to make both part files itself.
    std::filesystem::remove(At("s.ram.part"));
    std::filesystem::remove(At("s.ram.2.part"));
    const auto json = nlohmann::json::parse(
        Run({"--json", Sim(), "read", "sram", "--size", "8192", "--twice", "-o", "s.ram", "--force"}).out);
    EXPECT_EQ(json["outcome"], "failed");
    EXPECT_EQ(json["reads"], (nlohmann::json{{"result", "differ"}, {"blocks", 1}, {"offset", 4096}}));
    EXPECT_EQ(json["second_part_file"], At("s.ram.2.part"));
}

TEST_F(KnownDumpsCliTest, OutputToAFolderWithAStampNeverOverwrites)
{
    std::filesystem::create_directory(At("saves"));
    // The cart's title, then the date and a time of six digits. Only the shape is checked, not the
    // moment.
    const std::regex stamped("ZR DEMO CART_\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.ram");
    const auto run = Run({Sim(), "read", "sram", "--size", "2048", "-o", "saves", "--stamp"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(At("saves")))
        names.push_back(entry.path().filename().string());
    // A single entry also shows that no part file stayed behind in the folder.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], stamped)) << names[0];

    // Without --stamp the default name goes inside, and is not replaced.
    EXPECT_EQ(Run({Sim(), "read", "sram", "--size", "2048", "-o", "saves"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "saves" / "ZR DEMO CART.ram"));
    // The same command again, without --force: the plain name is taken now, so the run must fail
    // and name the file in its way.
    const auto again = Run({Sim(), "read", "sram", "--size", "2048", "-o", "saves"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr((folder / "saves" / "ZR DEMO CART.ram").string() + " already exists"));
}

TEST(KnownDumpsArgs, NewOptionsApplyOnlyWhereTheyMean)
{
    // Takes the vector by value so that the calls below can pass plain brace lists.
    const auto parse = [](std::vector<std::string> args) { return ParseCliArgs(args); };
    const CliCommand identify = parse({"identify", "a", "--dat", "x.dat", "b", "--dat=y.dat", "--json"});
    EXPECT_EQ(identify.kind, CliCommandKind::Identify);
    // Options may stand between the files without being taken for files, and both kinds keep the
    // order they were given in.
    EXPECT_EQ(identify.files, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(identify.dats, (std::vector<std::string>{"x.dat", "y.dat"}));
    EXPECT_TRUE(parse({"identify", "--strict", "a"}).strict);
    EXPECT_FALSE(identify.strict);
    const CliCommand autoRom = parse({"read", "rom", "--size", "auto", "--twice", "--stamp"});
    EXPECT_TRUE(autoRom.sizeAuto && autoRom.twice && autoRom.stamp);
    // "auto" is turned into the full span of the memory, since all of it must be read before the
    // game's size can be found: 8388608 for the ROM and 32768 for the SRAM.
    EXPECT_EQ(autoRom.sizeText, "8388608");
    EXPECT_EQ(parse({"read", "sram", "--size=auto"}).sizeText, "32768");
    struct Case {
        std::vector<std::string> args;
        // Part of the expected message. An empty one matches any message, so the "Auto" row asks
        // only that the value be refused; lower-case "auto" is the form accepted above.
        const char* says;
    } refused[] = {
        {{"identify"}, "identify: missing the FILE"},
        {{"identify", "a", "--dat"}, "option --dat needs a value"},
        {{"identify", "a", "--dat="}, "option --dat needs a file name"},
        {{"identify", "a", "-o", "x"}, "option -o does not apply to identify"},
        {{"write", "rom", "f", "--twice"}, "option --twice does not apply to write"},
        {{"erase", "rom", "--stamp"}, "option --stamp does not apply to erase"},
        {{"detect", "--dat", "x"}, "option --dat does not apply to detect"},
        {{"read", "rom", "--strict"}, "option --strict does not apply to read"},
        {{"read", "rom", "--size", "Auto"}, ""},
    };
    for (const auto& c : refused) {
        try {
            parse(c.args);
            // Reached only when parse did not throw. ADD_FAILURE does not end the test, so the
            // remaining rows are still tried.
            ADD_FAILURE() << c.args[0] << " was taken";
        } catch (const CliUsageError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says));
        }
    }
}

}  // namespace
}  // namespace zr
