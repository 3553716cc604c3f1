/*
 * Runs Verify on a simulated cart whose memory holds an image file repeated to its end, then
 * changes single bytes to see how differences are reported. The fixture writes the same pattern to
 * the file and the memory, so a difference comes from the bytes a test flips. Checks cover the
 * outcome, the number of bytes read, the first difference and the count of differing blocks. The
 * port's recorded commands show whether anything was written or erased.
 */
#include "ops/verify.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sim_rig.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using test::SimRig;
using test::TempDir;

// Verify writes nothing: no write or erase command reaches the cart.
bool OnlyReads(const test::RecordingPort& port)
{
    for (const auto& c : port.Commands())
        if (c.command == CmdWriteRom || c.command == CmdWriteSram || c.command == CmdEraseRom ||
            c.command == CmdEraseSram)
            return false;
    return true;
}

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override { rig.frame.openAnswer = imagePath; }
    // The image in its file, and in the cart as Write leaves it.
    void ImageOnCart(MemoryKind kind, std::size_t size)
    {
        rig.frame.memoryKind = kind;
        image = test::PatternBytes(size, 3);
        test::WriteFileBytes(imagePath, image);
        auto memory = kind == MemoryKind::Rom ? rig.cart->Rom() : rig.cart->Sram();
        // The last copy is cut where the memory ends: an image of 6144 bytes fits 1365 times into
        // 8388608, and 2048 bytes of it fill the rest. The image must not be empty, or the loop
        // would not advance.
        for (std::size_t at = 0; at < memory.size(); at += image.size())
            std::copy_n(image.begin(), std::min(image.size(), memory.size() - at), memory.begin() + at);
    }
    std::span<std::uint8_t> Rom() { return rig.cart->Rom(); }

    TempDir dir;
    // Needs dir to be initialised already, so it has to stay below it.
    std::string imagePath = dir.File("image.bin");
    std::vector<std::uint8_t> image;
    SimRig rig;
};

// The image is 1 MiB and the ROM 8 MiB, so eight copies are compared and the byte count is that of
// the whole ROM.
TEST_F(VerifyTest, TheCartHoldingTheImageRepeatedAgreesAndNothingIsWritten)
{
    ImageOnCart(MemoryKind::Rom, 1 << 20);

    const OperationResult result = Verify(rig.frame, rig.link, VerifySpan::Full);

    EXPECT_EQ(result.outcome, Outcome::Done) << rig.frame.Dump();
    EXPECT_EQ(result.phase, Phase::Finished);
    EXPECT_EQ(result.bytes, 8388608);
    EXPECT_FALSE(result.verifyDiffer);
    EXPECT_TRUE(OnlyReads(*rig.port));
}

// A byte changed in the ROM's seventh copy and two in the SRAM: the whole span
// is read, the first difference named and every differing block counted.
TEST_F(VerifyTest, DifferencesGiveTheFirstOneAndTheBlocksThatDiffer)
{
    struct Case {
        MemoryKind kind;
        std::size_t imageSize;
        std::vector<std::size_t> changed;  // offsets in the memory
        std::int64_t blocks;
        std::int64_t bytes;
    };
    // Blocks are counted, not bytes: 4096 and 4097 share block 2, 6145 is in block 3 and 8388607
    // in the last, which makes three. The SRAM offsets are listed out of order, so the first
    // difference is 100, not 20000.
    const std::vector<Case> cases = {
        {MemoryKind::Rom, 1 << 20, {6 * (1 << 20) + 5000}, 1, 8388608},
        {MemoryKind::Rom, 1 << 20, {4096, 4097, 3 * 2048 + 1, 8388607}, 3, 8388608},
        {MemoryKind::Sram, 32768, {20000, 100}, 2, 32768},
    };
    for (const auto& c : cases) {
        // Rewrites the whole memory, which also removes the changes of the case before; the rig is
        // shared by the cases.
        ImageOnCart(c.kind, c.imageSize);
        auto memory = c.kind == MemoryKind::Rom ? rig.cart->Rom() : rig.cart->Sram();
        // XOR with a value other than 0 changes the byte whatever it held, so each listed offset
        // is a real difference.
        for (std::size_t at : c.changed)
            memory[at] ^= 0x5A;
        const std::size_t first = *std::min_element(c.changed.begin(), c.changed.end());

        const OperationResult result = Verify(rig.frame, rig.link, VerifySpan::Full);

        EXPECT_EQ(result.outcome, Outcome::Failed) << rig.frame.Dump();
        ASSERT_TRUE(result.verifyDiffer) << result.error;
        EXPECT_EQ(result.verifyDiffer->offset, first);
        // The offset counts from the start of the memory and has to be folded back into the image:
        // 6 * 1048576 + 5000 becomes 5000.
        EXPECT_EQ(result.verifyDiffer->written, image[first % c.imageSize]);
        EXPECT_EQ(result.verifyDiffer->read, memory[first]);
        EXPECT_EQ(result.verifyDiffer->blocks, c.blocks);
        EXPECT_EQ(result.bytes, c.bytes) << "read to the end";
        EXPECT_NE(result.error.find("the first difference is at offset " + std::to_string(first)), std::string::npos)
            << result.error;
        EXPECT_TRUE(OnlyReads(*rig.port));
    }
}

// The image is 6144 bytes long and the changed byte is at 10240, inside the second copy. The image
// span ends before it and agrees; the full span must find it.
TEST_F(VerifyTest, TheImageSpanComparesTheFirstCopyOnly)
{
    ImageOnCart(MemoryKind::Rom, 3 * 2048);
    Rom()[5 * 2048] ^= 1;  // in the second copy

    const OperationResult image = Verify(rig.frame, rig.link, VerifySpan::Image);
    EXPECT_EQ(image.outcome, Outcome::Done) << image.error;
    EXPECT_EQ(image.bytes, 3 * 2048);

    const OperationResult full = Verify(rig.frame, rig.link, VerifySpan::Full);
    EXPECT_EQ(full.outcome, Outcome::Failed);
    ASSERT_TRUE(full.verifyDiffer);
    EXPECT_EQ(full.verifyDiffer->offset, 5u * 2048);
}

// A missing file fails in the File phase with no byte count. The second rig lacks both cart and
// file and must report NotFound, so the cart is looked for before the file is opened.
TEST_F(VerifyTest, AMissingFileAndAMissingCartReadNothing)
{
    rig.frame.openAnswer = dir.File("missing.bin");
    const OperationResult missing = Verify(rig.frame, rig.link, VerifySpan::Full);
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_EQ(missing.phase, Phase::File);
    EXPECT_FALSE(missing.bytes);

    test::SimRigOptions noCart;
    noCart.faults = {sim::Fault{sim::FaultKind::Absent}};
    SimRig absent(noCart);
    absent.frame.openAnswer = dir.File("missing.bin");
    const OperationResult none = Verify(absent.frame, absent.link, VerifySpan::Full);
    EXPECT_EQ(none.outcome, Outcome::NotFound);
    EXPECT_TRUE(absent.port->Commands().empty());
}

}  // namespace
}  // namespace zr
