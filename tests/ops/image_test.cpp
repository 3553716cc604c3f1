#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ops/operations.h"
#include "support/sent_span.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using test::ExpectedSpan;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRomBlocks = RomWriteSpan / BlockSize;

// Takes the blocks of a stream as Write does (block k while it has one, until
// Block gives nullptr) and gives them end to end, *error as Block left it.
// beforeBlock, when given, runs just before block k is asked for.
Bytes SendAll(ImageStream& stream, std::string* error, const std::function<void(std::size_t)>& beforeBlock = {})
{
    Bytes sent;
    std::size_t k = 0;
    for (; stream.HasBlock(k); ++k) {
        if (beforeBlock)
            beforeBlock(k);
        const std::uint8_t* block = stream.Block(k, error);
        if (!block)
            break;
        sent.insert(sent.end(), block, block + BlockSize);
    }
    EXPECT_EQ(stream.Block(k, error), nullptr) << "block " << k << " is past the end";
    return sent;
}

Bytes Head(const Bytes& bytes, std::size_t n) { return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)}; }

// What a stream keeps of the file: its first bytes, then 0xFF to a whole number
// of blocks, always longer than what it holds.
void ExpectKeptAsPadded(const Image& kept, const Bytes& head)
{
    EXPECT_EQ(kept.size, head.size());
    EXPECT_EQ(kept.bytes.size() % BlockSize, 0u);
    EXPECT_GT(kept.bytes.size(), kept.size);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), kept.bytes.begin()));
    EXPECT_TRUE(std::all_of(kept.bytes.begin() + static_cast<std::ptrdiff_t>(head.size()), kept.bytes.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

const char* KindName(MemoryKind kind) { return kind == MemoryKind::Rom ? "rom" : "sram"; }

struct PaddingCase {
    std::size_t size;
    std::size_t blocks;  // SRAM blocks
};

void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class ImageStreamPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(ImageStreamPadding, FillsWithFFToWholeBlocksLongerThanTheFile)
{
    test::TempDir dir;
    const Bytes bytes = test::PatternBytes(GetParam().size, 5);
    test::WriteFileBytes(dir.File("img"), bytes);

    for (const MemoryKind kind : {MemoryKind::Sram, MemoryKind::Rom}) {
        SCOPED_TRACE(KindName(kind));
        const bool rom = kind == MemoryKind::Rom;
        std::string error;
        const auto stream = ImageStream::Open(dir.File("img"), kind, &error);
        if (rom && bytes.empty()) {
            EXPECT_FALSE(stream);
            EXPECT_EQ(error, "Error: the file is empty; there is nothing to write to the ROM");
            continue;
        }
        ASSERT_TRUE(stream) << error;

        const Bytes sent = SendAll(*stream, &error);

        EXPECT_EQ(error, "");
        EXPECT_EQ(stream->Size(), bytes.size());
        EXPECT_EQ(stream->ImageBlocks(), GetParam().blocks);
        const std::size_t blocks = rom ? kRomBlocks : GetParam().blocks;
        EXPECT_TRUE(sent == ExpectedSpan(bytes, blocks * BlockSize, rom)) << "the ROM repeats the image from each block boundary";
        ExpectKeptAsPadded(stream->Kept(), bytes);
        EXPECT_EQ(ImageBlockCount(stream->Kept(), kind), blocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageStreamPadding,
                         ::testing::Values(PaddingCase{0, 0}, PaddingCase{1, 1}, PaddingCase{2047, 1},
                                           PaddingCase{2048, 1}, PaddingCase{2049, 2}, PaddingCase{5000, 3}));

TEST(ImageBlock, RomBlocksStartEachCopyOnABlockBoundaryAndStayInsideTheBuffer)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("img"), test::PatternBytes(3000, 2));
    std::string error;
    const auto stream = ImageStream::Open(dir.File("img"), MemoryKind::Rom, &error);
    ASSERT_TRUE(stream) << error;
    SendAll(*stream, &error);
    const Image& image = stream->Kept();
    const std::uint8_t* begin = image.bytes.data();
    for (std::size_t k = 0; k < ImageBlockCount(image, MemoryKind::Rom); ++k) {
        const std::uint8_t* block = ImageBlock(image, MemoryKind::Rom, k);
        ASSERT_EQ(block - begin, static_cast<std::ptrdiff_t>((k % 2) * BlockSize)) << k;
        ASSERT_LE(block + BlockSize, begin + image.bytes.size());
    }
    EXPECT_EQ(ImageBlock(image, MemoryKind::Sram, 1) - begin, 2048);
}

TEST(ImageStream, RefusesTwoGibibytesBeforeReadingIt)
{
    test::TempDir dir;
    const std::string path = dir.File("huge");
    // Sparse: costs no disk.
    ASSERT_TRUE(test::MakeSizedFile(path, std::uint64_t{1} << 31));

    // The SRAM would take it whole; the ROM takes its span of it (below).
    std::string error;
    EXPECT_FALSE(ImageStream::Open(path, MemoryKind::Sram, &error));
    EXPECT_EQ(error, "Error: the file is 2 GiB or more; it cannot be written to the cart");
}

// The ROM takes at most its span: only that much of a longer file is read,
// whatever the file's length. The SRAM takes the whole file.
TEST(ImageStream, ReadsNoMoreThanTheRomSpanAndSaysWhenTheFileWasCut)
{
    test::TempDir dir;
    const std::uint64_t hugeLength = std::uint64_t{3} << 30;
    ASSERT_TRUE(test::MakeSizedFile(dir.File("huge"), hugeLength));  // sparse: zeros
    const Bytes longer = test::PatternBytes(RomWriteSpan + 1000, 3);
    test::WriteFileBytes(dir.File("longer"), longer);
    test::WriteFileBytes(dir.File("span"), Head(longer, RomWriteSpan));
    test::WriteFileBytes(dir.File("5000"), Head(longer, 5000));
    const Bytes zeros(RomWriteSpan, 0);
    const struct {
        std::string name;
        MemoryKind kind;
        std::uint64_t fileLength;
        std::size_t size;
        bool cut;
    } cases[] = {
        {"huge", MemoryKind::Rom, hugeLength, RomWriteSpan, true},
        {"longer", MemoryKind::Rom, RomWriteSpan + 1000, RomWriteSpan, true},
        {"span", MemoryKind::Rom, RomWriteSpan, RomWriteSpan, false},
        {"5000", MemoryKind::Rom, 5000, 5000, false},
        {"longer", MemoryKind::Sram, RomWriteSpan + 1000, RomWriteSpan + 1000, false},
        {"5000", MemoryKind::Sram, 5000, 5000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + KindName(c.kind));
        const bool rom = c.kind == MemoryKind::Rom;
        std::string error;
        const auto stream = ImageStream::Open(dir.File(c.name), c.kind, &error);
        ASSERT_TRUE(stream) << error;
        // Known before a byte is read: Write reports them when it starts.
        EXPECT_EQ(stream->FileLength(), c.fileLength);
        EXPECT_EQ(stream->ExpectedSize(), c.size);
        EXPECT_EQ(stream->Cut(), c.cut);

        const Bytes sent = SendAll(*stream, &error);

        EXPECT_EQ(error, "");
        EXPECT_EQ(stream->FileLength(), c.fileLength);
        EXPECT_EQ(stream->Size(), c.size);
        EXPECT_EQ(stream->Cut(), c.cut);
        const Bytes image = Head(c.name == "huge" ? zeros : longer, c.size);
        const std::size_t blocks = rom ? kRomBlocks : stream->ImageBlocks();
        EXPECT_TRUE(sent == ExpectedSpan(image, blocks * BlockSize, rom));
        const Image& kept = stream->Kept();
        const std::size_t keptSize = rom ? c.size : std::min(c.size, kSramKeptSpan);
        ExpectKeptAsPadded(kept, Head(image, keptSize));
        EXPECT_EQ(kept.fileLength, c.fileLength);
        EXPECT_EQ(kept.cut, c.cut);
        EXPECT_LT(kept.bytes.size(), keptSize + 2 * BlockSize) << "holds only what it read";
    }
}

TEST(ImageStream, MissingFileGivesTheReason)
{
    for (const MemoryKind kind : {MemoryKind::Sram, MemoryKind::Rom}) {
        SCOPED_TRACE(KindName(kind));
        std::string error;
        EXPECT_FALSE(ImageStream::Open("/nonexistent/zrcart/image.bin", kind, &error));
        EXPECT_EQ(error, "Error: cannot open the file (" + test::MissingFolderText() + ")");
    }
}

// A file cut shorter while it is read is a failure: the cart would get part
// of the old file and filler (the ROM's later copies repeating a shorter
// image). The stream gives the blocks read whole, then no more, saying why.
TEST(ImageStream, AFileThatShrinksWhileReadFails)
{
    test::TempDir dir;
    const std::string path = dir.File("img");
    const Bytes bytes = test::PatternBytes(RomWriteSpan + 1000, 7);
    const struct {
        MemoryKind kind;
        std::size_t length;  // when opened
        std::size_t before;  // the block it shrinks before
        std::size_t to;
    } cases[] = {
        {MemoryKind::Sram, 6000, 1, 3000},
        {MemoryKind::Sram, 6000, 1, 2048},  // at a block boundary: the next block has nothing
        {MemoryKind::Sram, 6000, 0, 100},
        {MemoryKind::Sram, 40000, 17, 35000},  // past the kept start
        {MemoryKind::Rom, 6000, 1, 3000},
        {MemoryKind::Rom, 6000, 1, 2048},
        {MemoryKind::Rom, RomWriteSpan + 1000, 1, 3000},  // cut when opened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.length) + " to " + std::to_string(c.to) +
                     " before block " + std::to_string(c.before));
        const bool rom = c.kind == MemoryKind::Rom;
        test::WriteFileBytes(path, Head(bytes, c.length));
        std::string error;
        const auto stream = ImageStream::Open(path, c.kind, &error);
        ASSERT_TRUE(stream) << error;
        EXPECT_EQ(stream->Cut(), rom && c.length > RomWriteSpan);

        const Bytes sent = SendAll(*stream, &error, [&](std::size_t k) {
            if (k == c.before)
                test::WriteFileBytes(path, Head(bytes, c.to));
        });

        EXPECT_EQ(error, "Error: the file shrank while it was written (to " + std::to_string(c.to) + " bytes from " +
                             std::to_string(c.length) + "); the write stopped at " +
                             std::to_string(c.before * BlockSize) + " bytes");
        EXPECT_TRUE(sent == Head(bytes, c.before * BlockSize)) << sent.size() << " bytes sent";
        EXPECT_FALSE(stream->HasBlock(c.before) && stream->Block(c.before, nullptr)) << "a block after the failure";
        EXPECT_EQ(stream->FileLength(), c.length) << "as it was when opened";
    }
}

}  // namespace
}  // namespace zr
