// The platform layer's promises, checked the same way on every platform.
#include <gtest/gtest.h>

#include "core/hex.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/path.h"
#include "platform/time_of_day.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte value, the line ends and Ctrl-Z among them: a text-mode file would change some.
Bytes AllBytes()
{
    // Three rounds of 256 make 768 bytes, so the values also meet across the wrap from 255 to 0,
    // and plenty of data follows the first Ctrl-Z (26), which a reader that stopped there would
    // lose.
    Bytes bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

// Reads through File itself, unlike test::ReadFileBytes, so a test can hold one route against the
// other. A size that can't be had counts as 0, and the result is then empty rather than an error.
Bytes ReadAll(const std::string& path)
{
    File file = File::OpenForReading(path);
    Bytes bytes(static_cast<std::size_t>(file.Size().value_or(0)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        // A read may bring fewer bytes than asked for, so the loop goes on from where the last one
        // ended. Zero (the end) and a negative count (a failure) both stop it.
        const std::int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cut to what really came: a read that stopped early then shows as a shorter vector, not as
    // zeros at the end.
    bytes.resize(got);
    return bytes;
}

TEST(PlatformFile, BytesGoOutAndComeBackUnchanged)
{
    test::TempDir dir;
    const std::string path = dir.File("bytes.bin");
    const Bytes bytes = AllBytes();
    File out = File::Create(path);
    ASSERT_TRUE(out.IsOpen()) << LastErrorText();
    ASSERT_TRUE(out.WriteAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(out.Close());
    // Read back by both routes. With File's own reading alone, a change made on the way out and
    // undone on the way in would go unseen.
    EXPECT_EQ(test::ReadFileBytes(path), bytes);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(KindOf(path), FileKind::Regular);
}

TEST(PlatformFile, CreateReplacesWhatWasThereAndRefusesAFolder)
{
    test::TempDir dir;
    const std::string path = dir.File("old.bin");
    // The old content is 5000 bytes and the new one 3, so a Create that kept the old length would
    // leave 4997 bytes of 0x77 behind the new ones.
    test::WriteFileBytes(path, Bytes(5000, 0x77));
    File out = File::Create(path);
    ASSERT_TRUE(out.IsOpen()) << LastErrorText();
    ASSERT_TRUE(out.WriteAll("new", 3));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));

    std::filesystem::create_directory(dir.Path() / "folder");
    // Systems differ here: the open may fail, or give a File that says it is a folder. Both pass,
    // and what has to hold either way is that the folder is still a folder afterwards.
    const File folder = File::Create(dir.File("folder"));
    EXPECT_TRUE(!folder.IsOpen() || folder.Kind() == FileKind::Folder);
    EXPECT_EQ(KindOf(dir.File("folder")), FileKind::Folder);
    EXPECT_EQ(KindOf(dir.File("missing")), FileKind::Missing);
    EXPECT_FALSE(File::OpenForReading(dir.File("missing")).IsOpen());
    EXPECT_FALSE(LastErrorText().empty());
}

// Sizes past 4 GiB: a 32-bit size would take this file for 6 KiB.
TEST(PlatformFile, SizesPastFourGibibytes)
{
    test::TempDir dir;
    const std::string path = dir.File("huge.bin");
    // The 4 is widened before the shift, since 4 << 30 does not fit a 32-bit int. The sum is
    // 4294973440, whose low 32 bits are 6144.
    const std::uint64_t size = (std::uint64_t{4} << 30) + 6144;
    ASSERT_TRUE(test::MakeSizedFile(path, size));
    {
        File file = File::OpenForUpdate(path);
        ASSERT_TRUE(file.IsOpen());
        // Size gives an optional, and an empty one equals no number, so a size that could not be
        // read fails here as well.
        EXPECT_EQ(file.Size(), size);
    }
}

TEST(PlatformFile, SameFileIsTheFileNotTheText)
{
    test::TempDir dir;
    // Both files hold the same single byte, so a comparison by content would wrongly take a and b
    // for one file.
    test::WriteFileBytes(dir.File("a"), {1});
    test::WriteFileBytes(dir.File("b"), {1});
    // The folder has to be there: a system that walks a path step by step can't go through sub/..
    // without it.
    std::filesystem::create_directory(dir.Path() / "sub");
    EXPECT_TRUE(SameFile(dir.File("a"), dir.File("sub/../a")));
    EXPECT_FALSE(SameFile(dir.File("a"), dir.File("b")));
    EXPECT_FALSE(SameFile(dir.File("a"), dir.File("missing")));
    // Files not made yet: the same place, however it is written.
    EXPECT_TRUE(SameFile(dir.File("missing"), dir.File("sub/../missing")));
    // The last part of the name is the same and the folder differs, so matching on the file name
    // alone is not enough.
    EXPECT_FALSE(SameFile(dir.File("missing"), dir.File("sub/missing")));
    // A link to a file not made yet is that file's place.
    std::error_code noLinks;
    // The folder "later" does not exist either, so the link's target has to be worked out from its
    // text. Where links can't be made, the error code is set and these checks are skipped.
    std::filesystem::create_symlink("later/file", dir.Path() / "ahead", noLinks);
    if (!noLinks) {
        EXPECT_TRUE(SameFile(dir.File("ahead"), dir.File("later/file")));
        EXPECT_FALSE(SameFile(dir.File("ahead"), dir.File("later/other")));
    }
}

// The last step of a dump: a name that is taken, by a file or by a link
// (one that leads nowhere too), is never replaced.
TEST(PlatformFile, RenameNoReplaceNeverReplacesWhatIsThere)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("victim"), {'v'});
    std::error_code noLinks;
    std::filesystem::create_symlink("victim", dir.Path() / "link", noLinks);
    std::filesystem::create_symlink("nowhere", dir.Path() / "dangling", noLinks);
    test::WriteFileBytes(dir.File("taken"), {'t'});
    // Three names that are taken and one that is free. "free" comes last, and its rename shows
    // that the refusals before it were about the names and not about the source file.
    struct Case {
        const char* to;
        bool renamed;
    } cases[] = {{"taken", false}, {"link", false}, {"dangling", false}, {"free", true}};
    for (const auto& c : cases) {
        if (noLinks && std::string(c.to) != "taken" && std::string(c.to) != "free")
            continue;
        // Written anew for each case, because a rename that succeeds takes "new" away.
        test::WriteFileBytes(dir.File("new"), {'n'});
        const bool renamed = RenameNoReplace(dir.File("new"), dir.File(c.to));
        EXPECT_EQ(renamed, c.renamed) << c.to;
        if (!renamed) {
            // A refusal has to be for the taken name, not for some other error, and it must leave
            // the source under its own name with its byte.
            EXPECT_TRUE(NameTaken()) << c.to << ": " << LastErrorText();
            EXPECT_EQ(test::ReadFileBytes(dir.File("new")), Bytes{'n'}) << c.to;
        }
    }
    EXPECT_EQ(test::ReadFileBytes(dir.File("free")), Bytes{'n'});
    EXPECT_EQ(test::ReadFileBytes(dir.File("taken")), Bytes{'t'});
    // A rename that followed "link" would have changed victim, and one that followed "dangling"
    // would have made the file nowhere.
    EXPECT_EQ(test::ReadFileBytes(dir.File("victim")), Bytes{'v'});
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "nowhere"));
}

// Where the system has files without a name, one takes a name only once, and
// only where nothing is; a file that was never named leaves nothing behind.
TEST(PlatformFile, AnUnnamedFileTakesAFreeNameOnly)
{
    test::TempDir dir;
    File unnamed = File::CreateUnnamedIn(Utf8FromPath(dir.Path()));
    if (!unnamed.IsOpen())
        GTEST_SKIP() << "no unnamed files here: " << LastErrorText();
    ASSERT_TRUE(unnamed.WriteAll("dump", 4));
    // The four bytes are written, yet the folder lists nothing: the file gets an entry when it is
    // linked, not when it is made.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    test::WriteFileBytes(dir.File("taken"), {'t'});
    // A refused name does not use the file up. The same open File takes dump.zr below, with its
    // content whole.
    EXPECT_FALSE(unnamed.LinkAs(dir.File("taken")));
    EXPECT_TRUE(NameTaken());
    EXPECT_EQ(test::ReadFileBytes(dir.File("taken")), Bytes{'t'});
    ASSERT_TRUE(unnamed.LinkAs(dir.File("dump.zr"))) << LastErrorText();
    ASSERT_TRUE(unnamed.Close());
    EXPECT_EQ(test::ReadFileBytes(dir.File("dump.zr")), (Bytes{'d', 'u', 'm', 'p'}));

    File dropped = File::CreateUnnamedIn(Utf8FromPath(dir.Path()));
    ASSERT_TRUE(dropped.WriteAll("lost", 4));
    // Closed without a LinkAs, so its content goes with it.
    dropped.Close();
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++names;
    // The two names are taken and dump.zr; a third would be a leftover of the dropped file.
    EXPECT_EQ(names, 2u);
}

TEST(PlatformFile, MakeFoldersMakesTheParentsAndSaysWhyNot)
{
    test::TempDir dir;
    // One call makes three folders, and the separator at the end of the name does no harm.
    EXPECT_TRUE(MakeFolders(dir.File("a/b/c/")));
    EXPECT_EQ(KindOf(dir.File("a/b/c")), FileKind::Folder);
    EXPECT_TRUE(MakeFolders(dir.File("a/b")));  // there already
    test::WriteFileBytes(dir.File("plain"), {1});
    // A plain file stands where the parent folder would have to be. The call fails and must not
    // replace that file to get its way, which the read below confirms.
    EXPECT_FALSE(MakeFolders(dir.File("plain/sub")));
    EXPECT_FALSE(LastErrorText().empty());
    EXPECT_EQ(test::ReadFileBytes(dir.File("plain")), Bytes{1});

    EXPECT_TRUE(EndsInSeparator("saves/"));
    EXPECT_FALSE(EndsInSeparator("saves"));
    EXPECT_FALSE(EndsInSeparator(""));
    // A backslash ends a folder's name where the system separates with it; elsewhere it is an
    // ordinary character of a file name. The expected answer therefore comes from the test
    // platform's constant.
    EXPECT_EQ(EndsInSeparator("saves\\"), test::kBackslashSeparates);
}

TEST(PlatformFile, AnExclusiveLockHasOneHolderAtATime)
{
    test::TempDir dir;
    // Starts as true, so the first call passes only if it sets the flag to false itself.
    bool busy = true;
    File first = File::LockExclusive(dir.File("lock"), &busy);
    ASSERT_TRUE(first.IsOpen()) << LastErrorText();
    EXPECT_FALSE(busy);
    // Both tries come from the same process, so the lock has to keep two opens apart, not just two
    // processes.
    File second = File::LockExclusive(dir.File("lock"), &busy);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(busy);
    // Closing the holder is what frees the lock; the third try then gets it and has to turn busy
    // back to false.
    first.Close();
    File third = File::LockExclusive(dir.File("lock"), &busy);
    EXPECT_TRUE(third.IsOpen());
    EXPECT_FALSE(busy);
    // A lock where no file can be made is a failure, not a holder elsewhere.
    File nowhere = File::LockExclusive(dir.File("no/such/lock"), &busy);
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(busy);
}

TEST(PlatformFile, MappedWritesLandInTheFile)
{
    test::TempDir dir;
    const std::string path = dir.File("memory.bin");
    File file = File::CreateForUpdate(path);
    ASSERT_TRUE(file.IsOpen());
    // The file gets its full 65536 bytes before it is mapped. On POSIX systems, touching a mapped
    // page that lies wholly past the file's end stops the program with SIGBUS.
    ASSERT_TRUE(file.Reserve(65536)) << LastErrorText();
    FileMapping mapping;
    ASSERT_TRUE(mapping.Map(file, 65536)) << LastErrorText();
    ASSERT_TRUE(file.Close());  // the mapping keeps what it needs
    const Bytes bytes = AllBytes();
    // The 768 bytes go to offsets 1000 to 1767, away from the start and off a page boundary, so a
    // shifted mapping would show.
    std::copy(bytes.begin(), bytes.end(), mapping.Data() + 1000);
    // Flushed before the file is opened again, since the reading below goes through a new File and
    // not through the mapping.
    ASSERT_TRUE(mapping.Flush());
    const Bytes back = ReadAll(path);
    ASSERT_EQ(back.size(), 65536u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin() + 1000));

    // A mapping with no file behind it: 1 MiB that has to start out as zeros.
    FileMapping memory;
    ASSERT_TRUE(memory.MapMemory(1 << 20));
    EXPECT_TRUE(std::all_of(memory.Data(), memory.Data() + (1 << 20), [](std::uint8_t b) { return b == 0; }));
}

// A name outside any one code page goes to the file system whole and comes back the same.
// Sizes off the large page's multiple, twice in a row, each several at once:
// every byte from the first to the last is there, zero and its own.
TEST(PlatformFile, LargeBuffersAreZeroAndWholeToTheLastByte)
{
    // The middle size is one byte over three large buffers. A length rounded down to the multiple
    // would lose exactly that byte, which is p[size - 1].
    for (const std::size_t size : {platform::kLargeBufferSize, platform::kLargeBufferSize * 3 + 1,
                                   std::size_t{8} << 20}) {
        // The first round leaves numbers in its buffers and frees them. If the second round gets
        // the same memory back, it still has to read as zero.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::uint8_t*> buffers;
            for (int i = 0; i < 3; ++i) {
                auto* p = static_cast<std::uint8_t*>(platform::AllocateLarge(size));
                ASSERT_NE(p, nullptr) << size;
                EXPECT_EQ(p[0], 0);
                EXPECT_EQ(p[size - 1], 0);
                EXPECT_EQ(p[size / 2], 0);
                // Each buffer gets its own number, 1 to 3, and the three are held together. They
                // are read after the last one is written, so two buffers that overlap would show
                // the later number.
                p[0] = p[size / 2] = p[size - 1] = static_cast<std::uint8_t>(i + 1);
                buffers.push_back(p);
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(buffers[i][0], i + 1) << size;
                EXPECT_EQ(buffers[i][size - 1], i + 1) << size;
                // Freed with the same size it was allocated with.
                platform::FreeLarge(buffers[i], size);
            }
        }
    }
}

TEST(PlatformPath, Utf8NamesStayWhole)
{
    test::TempDir dir;
    // Characters of two, three and four UTF-8 bytes; the last needs a surrogate pair in UTF-16.
    // The dot right after \xAE also ends that hex escape.
    const std::string name = "dump-\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x8E\xAE.zr";  // ü, 中 and a game controller
    // The folder goes to UTF-8 and back before the name is joined to it, so both conversions have
    // to keep the whole path.
    const std::string path = Utf8FromPath(PathFromUtf8(Utf8FromPath(dir.Path())) / PathFromUtf8(name));
    File out = File::Create(path);
    ASSERT_TRUE(out.IsOpen()) << LastErrorText();
    ASSERT_TRUE(out.Close());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(Utf8FromPath(entry.path().filename()));
    // The listing must hold this one name, byte for byte, so neither a changed spelling nor a
    // second file would pass.
    EXPECT_EQ(names, std::vector<std::string>{name});
    EXPECT_EQ(KindOf(path), FileKind::Regular);
}

// Names as the system's users write them, made absolute by its own rules.
TEST(PlatformPath, AbsolutePathTakesTheSystemsForms)
{
    const struct {
        const char* name;
        const char* base;
        const char* absolute;
    } cases[] = {
#ifdef _WIN32
        {"x.zr", "C:\\base", "C:\\base\\x.zr"},
        {"sub/x.zr", "C:\\base\\", "C:\\base\\sub\\x.zr"},
        {"..\\x.zr", "C:\\base\\in", "C:\\base\\x.zr"},
        {"\\x.zr", "D:\\base\\in", "D:\\x.zr"},
        {"\\x.zr", "\\\\server\\share\\in", "\\\\server\\share\\x.zr"},
        {"C:\\y\\x.zr", "D:\\base", "C:\\y\\x.zr"},
        {"\\\\server\\share\\x.zr", "C:\\base", "\\\\server\\share\\x.zr"},
        {"\\\\server\\share\\x.zr", "", "\\\\server\\share\\x.zr"},
        {"\\\\?\\C:\\a\\..\\x.zr", "D:\\base", "\\\\?\\C:\\a\\..\\x.zr"},
        {"\\\\?\\UNC\\server\\share\\x.zr", "", "\\\\?\\UNC\\server\\share\\x.zr"},
#else
        {"x.zr", "/base", "/base/x.zr"},
        {"sub/x.zr", "/base/", "/base/sub/x.zr"},
        {"../x.zr", "/base/in", "/base/in/../x.zr"},
        {"/y/x.zr", "/base", "/y/x.zr"},
        {"\\\\server\\share\\x.zr", "/base", "/base/\\\\server\\share\\x.zr"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsolutePath(c.name, c.base), c.absolute) << c.name << " in " << c.base;
    // Without a base, the current folder.
    const std::string here = Utf8FromPath(std::filesystem::current_path());
    // Compared as paths, so on Windows the kind of slash between the folder and the name does not
    // matter.
    EXPECT_EQ(PathFromUtf8(AbsolutePath("x.zr", "")), PathFromUtf8(here) / "x.zr");
}

TEST(PlatformDigest, KnownSumsAndTheRunningValue)
{
    const std::string abc = "abc";
    Digest sha1(DigestKind::Sha1);
    Digest sha256(DigestKind::Sha256);
    Digest md5(DigestKind::Md5);
    const auto hex = [](const std::vector<std::uint8_t>& v) { return zr::HexOf(v); };
    // Asked for before the first Update, this has to be the sum of empty input, and it must not
    // spoil the sum of "abc" taken from the same object further down.
    EXPECT_EQ(hex(sha1.Value()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");  // nothing fed
    sha1.Update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    sha256.Update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(hex(md5.Value()), "d41d8cd98f00b204e9800998ecf8427e");  // nothing fed
    md5.Update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(hex(md5.Value()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(sha1.Value()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha256.Value()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Asking for the value does not end the digest.
    sha1.Update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    // The sum of six bytes: the second Update went on from the first, although Value was called
    // between them.
    EXPECT_EQ(hex(sha1.Value()), "f8c1d87006fbf7e5cc4b026c3138bc046883dc71");  // "abcabc"
}

TEST(PlatformTime, LocalTimeIsTheCalendarsOwn)
{
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTime(now);
    // tm_year counts from 1900, so 120 is the year 2020, and a machine whose clock is set earlier
    // fails here. The other checks are ranges, because the local time zone is not known; days
    // count from 1, hours and minutes from 0.
    EXPECT_GE(local.tm_year, 120);
    EXPECT_LE(local.tm_hour, 23);
    EXPECT_LE(local.tm_min, 59);
    EXPECT_GE(local.tm_mday, 1);
}

}  // namespace
}  // namespace zr::platform
