// The verdict of the lists on a dump: only a longer sum that agrees makes it
// known good, a bad dump is never good, and a game shorter than the dump is
// found at the size a list gives.
#include "dat/dump_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/game_size.h"
#include "link/protocol.h"
#include "dat/known_dump_lists.h"

namespace zr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

FileChecksums SumsOf(std::span<const std::uint8_t> bytes)
{
    Checksums sums;
    sums.Update(bytes.data(), bytes.size());
    return sums.Result();
}

// One rom line: the size and CRC32 always; attributes as given.
std::string List(std::size_t size, const std::string& crc, const std::string& attributes)
{
    return "<datafile><game name=\"G\"><rom name=\"g.zr\" size=\"" + std::to_string(size) + "\" crc=\"" + crc + "\" " +
           attributes + "/></game></datafile>";
}

TEST(DumpLookup, VerdictsOfTheLists)
{
    if (!KnownDumpListsSupported())
        GTEST_SKIP() << "this build reads no XML lists";
    const auto dump = Bytes(65536, 1);
    const FileChecksums sums = SumsOf(dump);
    const std::string other40(40, '7'), other32(32, '7');
    using Kind = DumpMatch::Kind;
    struct Case {
        const char* what;
        std::string attributes;
        Kind kind;
        std::vector<std::string> checked;
        std::string warning;  // a part of the one warning, or "" for none
    } cases[] = {
        {"the full SHA-1 agrees", "sha1=\"" + sums.sha1 + "\"", Kind::Good, {"CRC32", "SHA-1"}, ""},
        {"upper-case hex agrees too", "sha1=\"" + Upper(sums.sha1) + "\"", Kind::Good, {"CRC32", "SHA-1"}, ""},
        {"only the MD5, and it agrees", "md5=\"" + sums.md5 + "\"", Kind::Good, {"CRC32", "MD5"}, ""},
        {"only the SHA-256, and it agrees", "sha256=\"" + sums.sha256 + "\"", Kind::Good, {"CRC32", "SHA-256"}, ""},
        {"only a CRC32 listed", "", Kind::CrcOnly, {"CRC32"}, ""},
        {"CRC32 and size forged, only an MD5 listed", "md5=\"" + other32 + "\"", Kind::Differs, {"CRC32", "MD5"}, ""},
        {"SHA-1 agrees, MD5 does not", "sha1=\"" + sums.sha1 + "\" md5=\"" + other32 + "\"", Kind::Differs,
         {"CRC32", "SHA-1", "MD5"}, ""},
        {"a SHA-1 with a leading space", "sha1=\" " + sums.sha1.substr(1) + "\"", Kind::CrcOnly, {"CRC32"},
         "its SHA-1 \" " + sums.sha1.substr(1) + "\" is not 40 hex digits; not compared"},
        {"a SHA-1 of 39 digits", "sha1=\"" + sums.sha1.substr(0, 39) + "\"", Kind::CrcOnly, {"CRC32"},
         "its SHA-1 \"" + sums.sha1.substr(0, 39) + "\" is not 40 hex digits"},
        {"a SHA-1 not hex", "sha1=\"" + std::string(40, 'g') + "\"", Kind::CrcOnly, {"CRC32"}, "is not 40 hex digits"},
        {"a bad SHA-1 beside an MD5 that agrees", "sha1=\"x\" md5=\"" + sums.md5 + "\"", Kind::Good, {"CRC32", "MD5"},
         "its SHA-1 \"x\""},
        {"a bad dump whose SHA-1 agrees", "sha1=\"" + sums.sha1 + "\" status=\"baddump\"", Kind::BadDump,
         {"CRC32", "SHA-1"}, ""},
        {"a no-dump entry", "status=\"nodump\"", Kind::BadDump, {"CRC32"}, ""},
        {"a bad dump whose SHA-1 does not agree", "sha1=\"" + other40 + "\" status=\"baddump\"", Kind::Differs,
         {"CRC32", "SHA-1"}, ""},
    };
    for (const auto& c : cases) {
        KnownDumps lists;
        std::string problem;
        ASSERT_TRUE(lists.LoadText(List(dump.size(), sums.crc32, c.attributes), "l.dat", &problem)) << c.what << problem;
        const KnownDumpVerdict verdict = LookUpDump(lists, dump);
        EXPECT_EQ(verdict.match.kind, c.kind) << c.what;
        EXPECT_EQ(verdict.Good(), c.kind == Kind::Good) << c.what;
        EXPECT_EQ(verdict.match.checked, c.checked) << c.what;
        EXPECT_EQ(verdict.matchedBytes, dump.size()) << c.what;
        if (c.warning.empty()) {
            EXPECT_TRUE(verdict.match.warnings.empty()) << c.what;
        } else {
            ASSERT_EQ(verdict.match.warnings.size(), 1u) << c.what;
            EXPECT_THAT(verdict.match.warnings[0], HasSubstr("G (from l.dat): "));
            EXPECT_THAT(verdict.match.warnings[0], HasSubstr(c.warning)) << c.what;
        }
    }
}

// Of two entries of one size and CRC32, the one a longer sum agrees with,
// whichever list came first.
TEST(DumpLookup, ALongerSumThatAgreesOutranksACrcOnlyEntry)
{
    if (!KnownDumpListsSupported())
        GTEST_SKIP() << "this build reads no XML lists";
    const auto dump = Bytes(4096, 2);
    const FileChecksums sums = SumsOf(dump);
    KnownDumps lists;
    ASSERT_TRUE(lists.LoadText(List(dump.size(), sums.crc32, "md5=\"" + std::string(32, '0') + "\""), "a.dat", nullptr));
    ASSERT_TRUE(lists.LoadText(List(dump.size(), sums.crc32, ""), "b.dat", nullptr));
    EXPECT_EQ(LookUpDump(lists, dump).match.kind, DumpMatch::Kind::CrcOnly);
    ASSERT_TRUE(lists.LoadText(List(dump.size(), sums.crc32, "sha1=\"" + sums.sha1 + "\""), "c.dat", nullptr));
    const KnownDumpVerdict verdict = LookUpDump(lists, dump);
    EXPECT_EQ(verdict.match.kind, DumpMatch::Kind::Good);
    EXPECT_EQ(verdict.match.entry->source, "c.dat");
}

// A 3 MiB game written to the ROM fills it as 3 + 3 + 2 MiB: no power of
// two repeats, yet the list names the game at its own size.
TEST(DumpLookup, AGameFoundAtTheSizeAListGives)
{
    if (!KnownDumpListsSupported())
        GTEST_SKIP() << "this build reads no XML lists";
    const std::size_t gameSize = 3 << 20, span = kRomSize;
    const auto game = Bytes(gameSize, 3);
    std::vector<std::uint8_t> dump;
    while (dump.size() < span)
        dump.insert(dump.end(), game.begin(), game.begin() + std::min(gameSize, span - dump.size()));
    const FileChecksums sums = SumsOf(game);
    KnownDumps lists;
    ASSERT_TRUE(lists.LoadText(List(gameSize, sums.crc32, "sha1=\"" + sums.sha1 + "\""), "l.dat", nullptr));
    // Other sizes too, and one that is no prefix of it.
    ASSERT_TRUE(lists.LoadText(List(2048, "00000000", "") + List(span + 1, "00000000", ""), "m.dat", nullptr));

    const KnownDumpVerdict verdict = LookUpDump(lists, dump);
    EXPECT_EQ(verdict.match.kind, DumpMatch::Kind::Good);
    EXPECT_EQ(verdict.matchedBytes, gameSize);
    EXPECT_EQ(verdict.fileBytes, span);
    EXPECT_EQ(GameSize(dump), span);  // the powers of two find nothing
    EXPECT_EQ(GameSizeByLists(lists, dump), gameSize);

    // Fed in pieces that straddle the listed size: the same verdict.
    DumpLookup pieces(lists);
    for (std::size_t at = 0; at < dump.size(); at += 1000003)
        pieces.Update(dump.data() + at, std::min<std::size_t>(1000003, dump.size() - at));
    EXPECT_EQ(pieces.Verdict().matchedBytes, gameSize);
    EXPECT_EQ(pieces.Sums().sha1, SumsOf(dump).sha1);

    // A dump that starts with the game but goes on with something else is
    // still found by its first bytes, but never cut to them.
    auto other = dump;
    other.back() ^= 1;
    EXPECT_EQ(LookUpDump(lists, other).matchedBytes, gameSize);
    EXPECT_EQ(GameSizeByLists(lists, other), span);
    // Without lists: the powers of two.
    EXPECT_EQ(GameSizeByLists(KnownDumps(), Bytes(2048, 4)), 2048u);
}

TEST(KnownDumpLists, AListGivenTwiceIsReadOnceAndAMissingOneIsSaid)
{
    if (!KnownDumpListsSupported())
        GTEST_SKIP() << "this build reads no XML lists";
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "lists");
    std::ofstream(folder / "lists" / "a.dat", std::ios::binary) << List(2048, "00000001", "");
    std::ofstream(folder / "lists" / "b.xml", std::ios::binary) << List(2048, "00000002", "");
    const auto resolve = [&folder](const std::string& name) { return folder / name; };
    std::vector<std::string> said;
    const auto say = [&said](const std::string& line) { said.push_back(line); };

    // The same file by two names: one given, one in the folder.
    LoadedKnownDumps twice = LoadKnownDumps({"lists/a.dat", "lists/../lists/a.dat"}, folder / "lists", resolve, say);
    EXPECT_EQ(twice.lists.Count(), 2u);
    EXPECT_TRUE(twice.givenUnread.empty());
    EXPECT_TRUE(said.empty());

    // A missing list given by name is said and marked; one that is not given is only said.
    LoadedKnownDumps missing = LoadKnownDumps({"none.dat"}, folder / "lists", resolve, say);
    EXPECT_EQ(missing.lists.Count(), 2u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("list of known dumps " + (folder / "none.dat").string() + ": cannot read it ("));
    EXPECT_EQ(missing.givenUnread, said[0]);
    std::ofstream(folder / "lists" / "bad.dat", std::ios::binary) << "<datafile>";
    said.clear();
    EXPECT_TRUE(LoadKnownDumps({}, folder / "lists", resolve, say).givenUnread.empty());
    EXPECT_THAT(said, ElementsAre(HasSubstr("bad.dat")));
}

}  // namespace
}  // namespace zr
