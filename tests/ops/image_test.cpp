#include <gtest/gtest.h>

#include "ops/operations.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PaddingCase {
    std::size_t size;
    std::size_t blocks;  // SRAM blocks
};

void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class LoadImagePadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(LoadImagePadding, FillsWithFFToWholeBlocksLongerThanTheFile)
{
    test::TempDir dir;
    const Bytes bytes = test::PatternBytes(GetParam().size, 5);
    test::WriteFileBytes(dir.File("img"), bytes);

    std::string error;
    const auto image = LoadImage(dir.File("img"), &error);

    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->size, bytes.size());
    EXPECT_EQ(image->bytes.size() % BlockSize, 0u);
    EXPECT_GT(image->bytes.size(), image->size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image->bytes.begin()));
    EXPECT_TRUE(std::all_of(image->bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size()), image->bytes.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(ImageBlockCount(*image, MemoryKind::Sram), GetParam().blocks);
    EXPECT_EQ(ImageBlockCount(*image, MemoryKind::Rom), bytes.empty() ? 0u : 4096u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoadImagePadding,
                         ::testing::Values(PaddingCase{0, 0}, PaddingCase{1, 1}, PaddingCase{2047, 1},
                                           PaddingCase{2048, 1}, PaddingCase{2049, 2}, PaddingCase{5000, 3}));

TEST(ImageBlock, RomBlocksStartEachCopyOnABlockBoundaryAndStayInsideTheBuffer)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("img"), test::PatternBytes(3000, 2));
    const auto image = LoadImage(dir.File("img"), nullptr);
    ASSERT_TRUE(image);
    const std::uint8_t* begin = image->bytes.data();
    for (std::size_t k = 0; k < ImageBlockCount(*image, MemoryKind::Rom); ++k) {
        const std::uint8_t* block = ImageBlock(*image, MemoryKind::Rom, k);
        ASSERT_EQ(block - begin, static_cast<std::ptrdiff_t>((k % 2) * BlockSize)) << k;
        ASSERT_LE(block + BlockSize, begin + image->bytes.size());
    }
    EXPECT_EQ(ImageBlock(*image, MemoryKind::Sram, 1) - begin, 2048);
}

TEST(LoadImage, RefusesTwoGibibytesBeforeReadingIt)
{
    test::TempDir dir;
    const std::string path = dir.File("huge");
    // Sparse: costs no disk.
    ASSERT_TRUE(test::MakeSizedFile(path, std::uint64_t{1} << 31));

    std::string error;
    EXPECT_FALSE(LoadImage(path, &error));
    EXPECT_EQ(error, "Error: the file is 2 GiB or more; it cannot be written to the cart");
}

// The ROM takes at most its span: only that much of a longer file is read,
// whatever the file's length.
TEST(LoadImage, ReadsNoMoreThanTheLimitAndSaysWhenTheFileWasCut)
{
    test::TempDir dir;
    const std::string huge = dir.File("huge");
    ASSERT_TRUE(test::MakeSizedFile(huge, std::uint64_t{3} << 30));  // sparse
    test::WriteFileBytes(dir.File("5000"), test::PatternBytes(5000, 3));
    const struct {
        std::string path;
        std::size_t limit;
        std::size_t size;
        bool cut;
    } cases[] = {
        {huge, RomWriteSpan, RomWriteSpan, true},
        {dir.File("5000"), 4096, 4096, true},
        {dir.File("5000"), 5000, 5000, false},
        {dir.File("5000"), RomWriteSpan, 5000, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto image = LoadImage(c.path, &error, c.limit);
        ASSERT_TRUE(image) << c.path << ": " << error;
        EXPECT_EQ(image->size, c.size) << c.path << " " << c.limit;
        EXPECT_EQ(image->cut, c.cut) << c.path << " " << c.limit;
        EXPECT_LT(image->bytes.size(), c.size + 2 * BlockSize) << "holds only what it read";
    }
    const auto five = LoadImage(dir.File("5000"), nullptr, 4096);
    EXPECT_EQ(five->fileLength, 5000u);
    EXPECT_EQ(Bytes(five->bytes.begin(), five->bytes.begin() + 4096), test::PatternBytes(4096, 3));
}

TEST(LoadImage, MissingFileGivesTheReason)
{
    std::string error;
    EXPECT_FALSE(LoadImage("/nonexistent/zrcart/image.bin", &error));
    EXPECT_EQ(error, "Error: cannot open the file (" + test::MissingFolderText() + ")");
}

}  // namespace
}  // namespace zr
