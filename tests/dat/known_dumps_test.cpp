/*
 * Checks how lists of known dumps are read and searched. Each test loads XML text, or a file from
 * a temporary folder, into a KnownDumps, then calls Find with a size and checksums and looks at
 * the kind of match and the entry behind it. Lists add up in one object, so the failure tests load
 * something good first and then watch Count to see that a refused list left nothing behind. Error
 * texts are checked too, since they must tell the user which file or line is at fault.
 */
#include "dat/known_dumps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_test_support.h"

namespace zr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The DOCTYPE names a DTD by URL, so each test that loads SampleList also covers a list that
// points outside itself.
constexpr const char* kHeader =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n";

// A list of several games as the dumping projects publish them: upper- and
// lower-case hex, a header, a machine as newer tools write it, a bad dump,
// a rom without SHA-1, one without a CRC32 (not indexed), and a duplicate.
std::string SampleList()
{
    // The first operand has to be a std::string, because two character pointers cannot be added.
    return std::string(kHeader) +
           "<datafile>\n"
           "  <header><name>Cart - Sample</name><version>20240501</version>\n"
           "    <clrmamepro header=\"no-header.xml\"/></header>\n"
           "  <game name=\"Alpha (World)\"><description>Alpha</description>\n"
           "    <rom name=\"Alpha (World).zr\" size=\"1048576\" crc=\"1A2B3C4D\" "
           "sha1=\"0123456789ABCDEF0123456789ABCDEF01234567\" status=\"verified\"/></game>\n"
           "  <game name=\"Beta (Japan)\">\n"
           "    <rom name=\"Beta.zr\" size=\"2048\" crc=\"deadbeef\" sha1=\"1111111111111111111111111111111111111111\" "
           "status=\"baddump\"/></game>\n"
           "  <machine name=\"Gamma\"><rom name=\"g.zr\" size=\"4096\" crc=\"00000001\"/></machine>\n"
           "  <game name=\"Nameless size\"><rom name=\"n.zr\" crc=\"00000002\"/></game>\n"
           "  <game name=\"Alpha (World) (Alt)\"><rom name=\"a.zr\" size=\"1048576\" crc=\"1a2b3c4d\" "
           "sha1=\"0123456789abcdef0123456789abcdef01234567\"/></game>\n"
           "</datafile>\n";
}

// The order must follow the fields of FileChecksums: the arguments are all text, so a swapped pair
// would still compile. A sum left out is passed as an empty string.
FileChecksums Sums(std::string crc, std::string sha1 = {}, std::string sha256 = {})
{
    return {std::move(crc), std::move(sha1), std::move(sha256)};
}

class KnownDumpsTest : public ::testing::Test {
protected:
    // GoogleTest runs this before each test, and a skip here also keeps the test body from
    // running.
    void SetUp() override
    {
        if (!KnownDumpListsSupported())
            GTEST_SKIP() << "this build reads no XML lists";
    }
    // Binary mode keeps line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a caller resizes or loads it.
    void WriteText(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another.
    test::TempFolder folder;
};

TEST_F(KnownDumpsTest, FindsEachEntryBySizeAndSums)
{
    KnownDumps lists;
    std::string problem;
    ASSERT_TRUE(lists.LoadText(SampleList(), "sample.dat", &problem)) << problem;
    // Five roms less that one leaves 4, so the second Alpha entry is counted although its size and
    // sums equal the first's.
    EXPECT_EQ(lists.Count(), 4u);  // the rom with no size is not indexed

    // Lower case here, upper case in the list's first entry: a match shows that the case of hex
    // digits does not matter.
    const std::string alphaSha1 = "0123456789abcdef0123456789abcdef01234567";
    // In rows of kind None the last three texts are not compared. The differing text is the name
    // of the sum that disagrees, and empty when the sums given on both sides agree.
    struct Case {
        const char* what;
        std::uint64_t size;
        FileChecksums sums;
        DumpMatch::Kind kind;
        std::string name, status, differing;
    } cases[] = {
        {"the first of two equal entries", 1048576, Sums("1a2b3c4d", alphaSha1), DumpMatch::Kind::Good, "Alpha (World)",
         "verified", ""},
        {"a bad dump is never good", 2048, Sums("deadbeef", std::string(40, '1')), DumpMatch::Kind::BadDump,
         "Beta (Japan)", "baddump", ""},
        {"a machine without SHA-1: only its CRC32 agrees", 4096, Sums("00000001", std::string(40, '9')),
         DumpMatch::Kind::CrcOnly, "Gamma", "", ""},
        {"SHA-1 disagrees", 2048, Sums("deadbeef", std::string(40, '2')), DumpMatch::Kind::Differs, "Beta (Japan)",
         "baddump", "SHA-1"},
        {"the size differs", 2049, Sums("deadbeef", std::string(40, '1')), DumpMatch::Kind::None, "", "", ""},
        {"the CRC32 differs", 2048, Sums("deadbeee", std::string(40, '1')), DumpMatch::Kind::None, "", "", ""},
        {"no size is no entry", 0, Sums("00000002"), DumpMatch::Kind::None, "", "", ""},
    };
    for (const auto& c : cases) {
        const DumpMatch match = lists.Find(c.size, c.sums);
        EXPECT_EQ(match.kind, c.kind) << c.what;
        // There is no entry to look into here, so the row ends before the checks below dereference
        // it.
        if (c.kind == DumpMatch::Kind::None) {
            EXPECT_EQ(match.entry, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(match.entry, nullptr) << c.what;
        EXPECT_EQ(match.entry->name, c.name) << c.what;
        EXPECT_EQ(match.entry->source, "sample.dat") << c.what;
        EXPECT_EQ(match.entry->status, c.status) << c.what;
        EXPECT_EQ(match.differing, c.differing) << c.what;
    }
}

TEST_F(KnownDumpsTest, ASha256ThatDisagreesIsNamed)
{
    KnownDumps lists;
    // The SHA-256 is written in upper case and looked up in lower case. Size, CRC32 and SHA-1
    // agree in both lookups, so the SHA-256 alone decides between Good and Differs.
    const std::string list = "<datafile><game name=\"S\"><rom size=\"2048\" crc=\"00000003\" sha1=\"" +
                             std::string(40, 'a') + "\" sha256=\"" + std::string(64, 'B') + "\"/></game></datafile>";
    ASSERT_TRUE(lists.LoadText(list, "s.xml", nullptr));
    EXPECT_EQ(lists.Find(2048, Sums("00000003", std::string(40, 'a'), std::string(64, 'b'))).kind,
              DumpMatch::Kind::Good);
    const DumpMatch other = lists.Find(2048, Sums("00000003", std::string(40, 'a'), std::string(64, 'c')));
    EXPECT_EQ(other.kind, DumpMatch::Kind::Differs);
    EXPECT_EQ(other.differing, "SHA-256");
}

TEST_F(KnownDumpsTest, AListThatDoesNotReadAddsNothingAndSaysWhere)
{
    KnownDumps lists;
    ASSERT_TRUE(lists.LoadText(SampleList(), "sample.dat", nullptr));
    struct Case {
        const char* what;
        std::string text;
        std::string says;
    } cases[] = {
        {"an unclosed tag on line 3", "<datafile>\n<game name=\"x\">\n<rom size=\"1\" crc=\"00000000\"\n</datafile>",
         "line 4 (byte "},
        {"a tag left open", "<datafile>\n<game name=\"x\"><rom size=\"2048\" crc=\"00000000\"/>\n",
         "line 2 (byte 59): Start-end tags mismatch"},
        {"not a datafile", "<?xml version=\"1.0\"?><softwarelist/>", "its root element is <softwarelist>"},
        {"not XML at all", "just words\n", "line 2 (byte 11): No document element found"},
        {"a ClrMamePro text list", "clrmamepro (\n\tname \"Sample\"\n)\ngame (\n\tname \"A\"\n)\n", "XML (logiqx) form"},
        {"a ClrMamePro list of games only", "\xEF\xBB\xBF\n game ( name \"A\" rom ( size 2048 crc 00000000 ) )",
         "ClrMamePro"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(lists.LoadText(c.text, "bad.dat", &problem)) << c.what;
        EXPECT_THAT(problem, HasSubstr(c.says)) << c.what;
        // The same object takes each bad list in turn, so the 4 sample entries must survive them
        // all. The row with the tag left open has a complete rom before its error, which would
        // make 5 if entries were added while reading.
        EXPECT_EQ(lists.Count(), 4u) << c.what;
    }
}

// Hostile lists: nothing is fetched, nothing grows without bound.
TEST_F(KnownDumpsTest, HostileListsAreReadWithinBoundsOrRefused)
{
    // An external entity is never fetched nor expanded, and a DTD's URL never read.
    const std::string entity = "<!DOCTYPE datafile [<!ENTITY ext SYSTEM \"http://example.invalid/x\">"
                               "<!ENTITY lol \"lollollol\">]>\n"
                               "<datafile><game name=\"&ext;&lol;\"><rom size=\"2048\" crc=\"00000004\"/></game>"
                               "</datafile>";
    KnownDumps lists;
    ASSERT_TRUE(lists.LoadText(entity, "entity.dat", nullptr));
    const DumpMatch match = lists.Find(2048, Sums("00000004"));
    ASSERT_NE(match.entry, nullptr);
    // The references stay as the literal text of the name, neither replaced by their values nor
    // dropped.
    EXPECT_EQ(match.entry->name, "&ext;&lol;");

    // Deep nesting, closed and not, and a huge attribute.
    std::string deep = "<datafile>";
    for (int i = 0; i < 200000; ++i)
        deep += "<game>";
    std::string problem;
    EXPECT_FALSE(lists.LoadText(deep + "</datafile>", "deep.dat", &problem));
    EXPECT_THAT(problem, StartsWith("line 1 "));
    // Added to the same string, so 200000 opening tags now meet 200000 closing ones and the list
    // is well formed.
    for (int i = 0; i < 200000; ++i)
        deep += "</game>";
    EXPECT_TRUE(lists.LoadText(deep + "</datafile>", "deep.dat", &problem)) << problem;
    // The nested games hold no rom, so the one entry is still that of the entity list.
    EXPECT_EQ(lists.Count(), 1u);
    const std::string huge = "<datafile><game name=\"" + std::string(16 << 20, 'x') +
                             "\"><rom size=\"2048\" crc=\"00000005\"/></game></datafile>";
    ASSERT_TRUE(lists.LoadText(huge, "huge.dat", nullptr));
    // 16 << 20 is 16777216 characters, and the name must come back at full length, not shortened.
    EXPECT_EQ(lists.Find(2048, Sums("00000005")).entry->name.size(), 16u << 20);

    // A file above the limit is refused before a byte of it is read (sparse, so cheap to make).
    const auto big = folder / "big.dat";
    // resize_file needs a file that exists, so a short one is written first and then stretched to
    // one byte over the limit.
    WriteText(big, "<datafile>");
    std::filesystem::resize_file(big, KnownDumps::kLargestList + 1);
    EXPECT_FALSE(lists.LoadFile(big, &problem));
    EXPECT_THAT(problem, HasSubstr("big.dat: " + std::to_string(KnownDumps::kLargestList + 1) + " bytes, larger than"));
}

TEST_F(KnownDumpsTest, LoadFileNamesTheFile)
{
    KnownDumps lists;
    WriteText(folder / "good.xml", SampleList());
    std::string problem;
    ASSERT_TRUE(lists.LoadFile(folder / "good.xml", &problem)) << problem;
    // The source is the bare file name, without the folder it was loaded from.
    EXPECT_EQ(lists.Find(4096, Sums("00000001")).entry->source, "good.xml");
    EXPECT_FALSE(lists.LoadFile(folder / "missing.dat", &problem));
    EXPECT_THAT(problem, HasSubstr("missing.dat: cannot read it ("));
    // The folder itself exists but is no file, so it must give another reason than the missing
    // file above.
    EXPECT_FALSE(lists.LoadFile(folder.Path(), &problem));
    EXPECT_THAT(problem, HasSubstr("not a regular file"));
}

}  // namespace
}  // namespace zr
