#include "cli/file_checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "cli/cli_test_support.h"

namespace zr {
namespace {

using test::TempFolder;

FileChecksums SumsOf(const std::vector<std::uint8_t>& bytes, std::size_t n)
{
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", test::ReferenceCrc32({bytes.begin(), bytes.begin() + n}));
    Sha1 sha;
    sha.Update(bytes.data(), n);
    return {crc, sha.Hex()};
}

std::vector<std::uint8_t> Bytes(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    return bytes;
}

TEST(ChecksumFile, GivesTheSumsOfARegularFileAndNothingForOtherThings)
{
    TempFolder folder;
    test::WriteBytes(folder / "abc", {'a', 'b', 'c'});
    const auto abc = ChecksumFile((folder / "abc").string());
    ASSERT_TRUE(abc);
    EXPECT_EQ(abc->crc32, "352441c2");
    EXPECT_EQ(abc->sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");

    EXPECT_FALSE(ChecksumFile((folder / "missing").string()));
    EXPECT_FALSE(ChecksumFile(folder.Path().string()));
    // A named pipe nobody writes to must not hold the caller.
    const auto fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, ChecksumFile, fifo);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(pending.get());
}

// The follower hashes while a writer appends; its sums are those of exactly
// the bytes it was told are final, however the writes and the announcements
// interleave with its reading.
TEST(ChecksumFollower, SumsExactlyTheAnnouncedBytesOfAFileWrittenMeanwhile)
{
    TempFolder folder;
    const auto bytes = Bytes((1 << 20) + 5000);
    struct Case {
        const char* name;
        std::size_t chunk;   // bytes per write and announcement
        std::size_t finish;  // the size given to Finish
    };
    const std::vector<Case> cases = {
        {"blocks", 2048, bytes.size()},
        {"odd pieces", 70001, bytes.size()},
        {"fewer than written", 2048, 700000},
        {"nothing", 2048, 0},
    };
    for (const auto& c : cases) {
        const auto path = (folder / c.name).string();
        // Something longer is there first, as when a dump replaces an older one.
        test::WriteBytes(path, std::vector<std::uint8_t>(bytes.size() + 4096, 0x77));
        ChecksumFollower follower(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        std::size_t written = 0;
        while (written < c.finish) {
            const std::size_t n = std::min(c.chunk, c.finish - written);
            ASSERT_EQ(::write(fd, bytes.data() + written, n), static_cast<ssize_t>(n));
            written += n;
            follower.Advance(static_cast<std::int64_t>(written));
        }
        // What follows the announced bytes is not theirs.
        ASSERT_EQ(::write(fd, "tail", 4), 4);
        ::close(fd);
        const auto sums = follower.Finish(static_cast<std::int64_t>(c.finish));
        ASSERT_TRUE(sums) << c.name;
        const auto expected = SumsOf(bytes, c.finish);
        EXPECT_EQ(sums->crc32, expected.crc32) << c.name;
        EXPECT_EQ(sums->sha1, expected.sha1) << c.name;
    }
}

TEST(ChecksumFollower, EndsWithoutSumsWhenTheFileFallsShortAndLetsGoWhenAbandoned)
{
    TempFolder folder;
    const auto path = (folder / "short").string();
    test::WriteBytes(path, Bytes(4096));
    {
        ChecksumFollower follower(path);
        follower.Advance(4096);
        EXPECT_FALSE(follower.Finish(8192));
    }
    {
        // A dump that failed before its file was made: the follower is only dropped.
        ChecksumFollower follower((folder / "never").string());
    }
    {
        ChecksumFollower follower(path);
        follower.Advance(2048);
    }
}

}  // namespace
}  // namespace zr
