// The file a dump goes to: it takes its name only when whole and only where
// nothing is; what a stopped dump keeps never replaces a file either.
#include "ops/dump_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool MakeLink(const std::string& target, const std::string& at)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, at, ec);
    return !ec;
}

class DumpFileTest : public ::testing::Test {
protected:
    // A dump of bytes up to its last step, where something else makes the name first.
    bool DumpWithARacer(DumpMode mode, std::string* error, DumpFile** kept = nullptr)
    {
        file = std::make_unique<DumpFile>(dump, mode);
        if (!file->Open(nullptr) || !file->WriteAll(bytes.data(), bytes.size()))
            return false;
        test::WriteFileBytes(dump, racer);
        if (kept)
            *kept = file.get();
        return file->Finish(bytes.size(), error);
    }

    test::TempDir dir;
    const std::string dump = dir.File("same.ram");
    const Bytes bytes = Bytes(4096, 0xA5);
    const Bytes racer = Bytes(100, 0x11);
    std::unique_ptr<DumpFile> file;
};

// Two dumps into one new name at once: the second to finish replaces nothing
// and keeps its bytes as NAME.part; with --force it replaces, as asked.
TEST_F(DumpFileTest, AFileMadeMeanwhileAtTheNameIsNeverReplaced)
{
    std::string error;
    EXPECT_FALSE(DumpWithARacer(DumpMode::NewFile, &error));
    EXPECT_TRUE(file->NameTaken());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadFileBytes(dump), racer);
    ASSERT_EQ(file->PartFile(), dump + ".part");
    EXPECT_EQ(test::ReadFileBytes(dump + ".part"), bytes);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"same.ram", "same.ram.part"}));

    std::filesystem::remove(dump + ".part");
    EXPECT_TRUE(DumpWithARacer(DumpMode::ReplaceWhenComplete, &error)) << error;
    EXPECT_FALSE(file->NameTaken());
    EXPECT_EQ(test::ReadFileBytes(dump), bytes);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"same.ram"});
}

// A part file is made as the dump is: a taken name, a link (to a file of the
// user's, or to nowhere) is passed over for NAME.1.part, NAME.2.part ...
TEST_F(DumpFileTest, APartFileTakesTheNextFreeNameAndNeverFollowsALink)
{
    test::WriteFileBytes(dir.File("victim.txt"), {'v'});
    test::WriteFileBytes(dump + ".part", {'o', 'l', 'd'});
    const bool links = MakeLink("victim.txt", dump + ".1.part") && MakeLink("nowhere", dump + ".2.part");
    DumpFile file(dump, DumpMode::NewFile);
    ASSERT_TRUE(file.Open(nullptr));
    ASSERT_TRUE(file.WriteAll(bytes.data(), bytes.size()));
    const auto part = file.Stop(bytes.size());
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, dump + (links ? ".3.part" : ".1.part"));
    EXPECT_EQ(test::ReadFileBytes(*part), bytes);
    EXPECT_EQ(test::ReadFileBytes(dump + ".part"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(test::ReadFileBytes(dir.File("victim.txt")), Bytes{'v'});
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "nowhere"));
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// --twice: the second read kept beside the first, by the same rule.
TEST_F(DumpFileTest, TheSecondReadIsKeptWithoutFollowingALink)
{
    test::WriteFileBytes(dir.File("victim.txt"), {'v'});
    const bool link = MakeLink("victim.txt", dump + ".2.part");
    DumpFile file(dump, DumpMode::ReplaceWhenComplete);
    ASSERT_TRUE(file.Open(nullptr));
    ASSERT_TRUE(file.WriteAll(bytes.data(), bytes.size()));
    ASSERT_EQ(file.Stop(bytes.size()), dump + ".part");
    const Bytes second(4096, 0x5A);
    std::string error;
    const auto kept = file.KeepAlso(second.data(), second.size(), &error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(*kept, dump + (link ? ".2.1.part" : ".2.part"));
    EXPECT_EQ(test::ReadFileBytes(*kept), second);
    EXPECT_EQ(test::ReadFileBytes(dir.File("victim.txt")), Bytes{'v'});
}

// A disk that fills while the second read is kept: nothing cut is left, and the reason is given.
TEST_F(DumpFileTest, ASecondReadThatDoesNotFitLeavesNothing)
{
    DumpFile file(dump, DumpMode::NewFile);
    ASSERT_TRUE(file.Open(nullptr));
    ASSERT_TRUE(file.WriteAll(bytes.data(), bytes.size()));
    ASSERT_EQ(file.Stop(bytes.size()), dump + ".part");
    const Bytes second(16384, 0x5A);
    std::optional<std::string> kept;
    std::string error;
    {
        test::FileSizeLimit limit(5000);
        if (*limit.Unavailable())
            GTEST_SKIP() << limit.Unavailable();
        kept = file.KeepAlso(second.data(), second.size(), &error);
    }
    EXPECT_FALSE(kept);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"same.ram.part"});
}

// A process that dies in the middle of a dump (a second Ctrl-C) leaves no
// hidden file of its own behind, where the system can make sure of it.
TEST_F(DumpFileTest, AProcessThatDiesMidDumpLeavesNothing)
{
    if (*test::kNoAbruptEndReason)
        GTEST_SKIP() << test::kNoAbruptEndReason;
    if (!platform::File::CreateUnnamedIn(dir.Path().string()).IsOpen())
        GTEST_SKIP() << "no unnamed files on this file system";
    const bool died = test::RunThenDieAbruptly([this] {
        DumpFile file(dump, DumpMode::NewFile);
        if (file.Open(nullptr))
            (void)file.WriteAll(bytes.data(), bytes.size());
    });
    ASSERT_TRUE(died);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{});
}

// A folder the user may not write in: the system's own reason, not a later call's.
TEST_F(DumpFileTest, AFileThatCannotBeMadeGivesTheRealCause)
{
    if (*test::kNoFolderLockReason)
        GTEST_SKIP() << test::kNoFolderLockReason;
    test::WriteFileBytes(dump, {'o', 'l', 'd'});
    // The user sees into the folder, as into one of their own, but may not write there.
    namespace fs = std::filesystem;
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::string cause;
    bool opened = false;
    {
        test::UnprivilegedScope unprivileged;
        if (*unprivileged.Unavailable()) {
            test::UnlockFolder(dir.Path().string());
            GTEST_SKIP() << unprivileged.Unavailable();
        }
        DumpFile file(dump, DumpMode::ReplaceWhenComplete);
        opened = file.Open(&cause);
    }
    test::UnlockFolder(dir.Path().string());
    EXPECT_FALSE(opened);
    EXPECT_EQ(cause, std::string(std::strerror(EACCES)));
    EXPECT_EQ(test::ReadFileBytes(dump), (Bytes{'o', 'l', 'd'}));

    // A folder that is a file: the same, whatever the platform calls it.
    test::WriteFileBytes(dir.File("plain"), {1});
    DumpFile under(dir.File("plain/x.zr"), DumpMode::NewFile);
    EXPECT_FALSE(under.Open(&cause));
    EXPECT_FALSE(cause.empty());
}

}  // namespace
}  // namespace zr
