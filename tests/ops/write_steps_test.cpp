/*
 * Runs the steps around a write on a simulated cart: an erase followed by a write, and the check
 * that reads the memory back. EraseThenWrite hands the erase's result to a callback and returns
 * that of the write, or of the step that stopped it. VerifyAfterWrite takes the write's result and
 * calls a start hook once the check really begins. The tests follow a Cancel or a fault through
 * this chain and use the port's recorded commands to prove which step did not run.
 */
#include "ops/write_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sim_rig.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using test::SimRig;
using test::TempDir;

std::size_t CountCommand(const test::RecordingPort& port, std::uint8_t command)
{
    // Kept in one variable, so that begin and end belong to the same container.
    const auto commands = port.Commands();
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [command](const auto& c) { return c.command == command; }));
}

class WriteStepsTest : public ::testing::Test {
protected:
    void SetUp() override { rig.frame.openAnswer = imagePath; }
    void MakeImage(std::size_t size)
    {
        image = test::PatternBytes(size, 5);
        test::WriteFileBytes(imagePath, image);
    }

    TempDir dir;
    std::string imagePath = dir.File("image.bin");
    std::vector<std::uint8_t> image;
    SimRig rig;
    std::vector<OperationResult> erases;  // as EraseThenWrite told them
    // Captures this and appends to erases, so an empty list means that no erase was reported.
    std::function<void(const OperationResult&)> erased = [this](const OperationResult& e) { erases.push_back(e); };
};

// The SRAM starts as zeros and the image is 3000 bytes, not a whole number of blocks. The check
// covers the full span and must agree, so the memory behind the image counts as well.
TEST_F(WriteStepsTest, EraseThenWriteErasesThenWritesAndTheCheckPasses)
{
    rig.frame.memoryKind = MemoryKind::Sram;
    std::fill(rig.cart->Sram().begin(), rig.cart->Sram().end(), 0x00);
    MakeImage(3000);

    const OperationResult written = EraseThenWrite(rig.frame, rig.link, nullptr, erased);

    ASSERT_EQ(written.outcome, Outcome::Done) << rig.frame.Dump();
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].outcome, Outcome::Done);
    EXPECT_EQ(CountCommand(*rig.port, CmdEraseSram), 1u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.cart->Sram().begin()));
    int started = 0;
    const OperationResult verify =
        VerifyAfterWrite(rig.frame, rig.link, written, VerifySpan::Full, true, nullptr, [&] { ++started; });
    EXPECT_EQ(verify.outcome, Outcome::Done) << verify.error;
    EXPECT_EQ(verify.phase, Phase::Finished);
    EXPECT_EQ(started, 1);
}

// An erase cannot be undone, so the image has to prove readable before the erase command is sent.
TEST_F(WriteStepsTest, NothingIsErasedForAnImageThatCannotBeWritten)
{
    rig.frame.openAnswer = dir.File("missing.bin");

    const OperationResult result = EraseThenWrite(rig.frame, rig.link, nullptr, erased);

    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.phase, Phase::File) << "Write reports the file's fault";
    EXPECT_TRUE(erases.empty());
    EXPECT_EQ(CountCommand(*rig.port, CmdEraseRom), 0u);
}

// A Cancel served in the erase's last pump: the erase ran to its end, but no write follows.
TEST_F(WriteStepsTest, ACancelAfterTheErasesLastLookStopsTheWrite)
{
    rig.frame.memoryKind = MemoryKind::Sram;
    MakeImage(2048);
    // Pump 1 is the last one of the SRAM erase, too late to cut it short but in time to hold back
    // the write.
    rig.frame.OnPump(1, [this] { rig.frame.PressCancel(); });

    const OperationResult result = EraseThenWrite(rig.frame, rig.link, nullptr, erased);

    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_EQ(result.phase, Phase::Finished) << "the erase itself finished";
    ASSERT_EQ(erases.size(), 1u);
    // Asked as if for a ROM, so that the answer comes from the erase's result and not from the
    // kind of memory.
    EXPECT_FALSE(MayStillBeErasing(erases[0], MemoryKind::Rom));
    EXPECT_EQ(CountCommand(*rig.port, CmdWriteSram), 0u);
}

// Starts from the one combination that gives true: cancelled, in the EraseWait phase, on a ROM.
// Each later line departs from it and must turn the answer to false.
TEST(MayStillBeErasing, OnlyARomEraseCutShortByCancel)
{
    OperationResult cut;
    cut.outcome = Outcome::Cancelled;
    cut.phase = Phase::EraseWait;
    EXPECT_TRUE(MayStillBeErasing(cut, MemoryKind::Rom));
    EXPECT_FALSE(MayStillBeErasing(cut, MemoryKind::Sram));
    cut.phase = Phase::Finished;
    EXPECT_FALSE(MayStillBeErasing(cut, MemoryKind::Rom));
    OperationResult done;
    done.outcome = Outcome::Done;
    done.phase = Phase::Finished;
    EXPECT_FALSE(MayStillBeErasing(done, MemoryKind::Rom));
}

// A ROM holding 0 bits where the image has 1: the check names the byte, and
// the ROM's not being erased only when no erase came first.
TEST_F(WriteStepsTest, TheCheckNamesTheFirstDifferenceAndAnUnerasedRom)
{
    auto rom = rig.cart->Rom();
    std::fill(rom.begin(), rom.end(), 0xFF);
    // Writing to flash can clear bits but not set them. With 0x0F in the cart and 0xF3 in the
    // image the byte ends up as 0x0F & 0xF3 = 0x03, the value the check reads back.
    rom[5000] = 0x0F;
    MakeImage(8192);
    image[5000] = 0xF3;
    // MakeImage has already stored the unchanged pattern, so the file is written again with the
    // new byte.
    test::WriteFileBytes(imagePath, image);
    const OperationResult written = Write(rig.frame, rig.link);
    // Done in spite of the wrong byte: Write does not compare what it stored, and the check has to
    // find it.
    ASSERT_EQ(written.outcome, Outcome::Done);

    // The check changes nothing on the cart, so it can run twice on the same write. The difference
    // is the same both times; notErased alone follows the flag.
    for (const bool erasedFirst : {false, true}) {
        const OperationResult verify = VerifyAfterWrite(rig.frame, rig.link, written, VerifySpan::Image, erasedFirst);
        EXPECT_EQ(verify.outcome, Outcome::Failed);
        EXPECT_EQ(verify.phase, Phase::Verify);
        EXPECT_EQ(verify.error, "first difference at offset 5000 (0x001388): written 0xF3, read 0x03");
        ASSERT_TRUE(verify.verifyDiffer);
        EXPECT_EQ(verify.verifyDiffer->offset, 5000u);
        EXPECT_EQ(verify.verifyDiffer->written, 0xF3);
        EXPECT_EQ(verify.verifyDiffer->read, 0x03);
        EXPECT_EQ(verify.notErased, !erasedFirst);
    }
}

// A Cancel that came during the last block asks for no check: nothing is read back.
TEST_F(WriteStepsTest, ACancelBeforeTheCheckReadsNothing)
{
    MakeImage(2048);
    rig.frame.memoryKind = MemoryKind::Sram;
    const OperationResult written = Write(rig.frame, rig.link);
    ASSERT_EQ(written.outcome, Outcome::Done);
    // Drops the commands recorded during the write, so that an empty list at the end speaks for
    // the check alone.
    rig.port->Clear();
    // Pressed before the check is called, so VerifyAfterWrite must look at the flag on entry and
    // not reset it. The start hook stays silent and the phase remains Start.
    rig.frame.PressCancel();
    int started = 0;

    const OperationResult verify =
        VerifyAfterWrite(rig.frame, rig.link, written, VerifySpan::Full, false, nullptr, [&] { ++started; });

    EXPECT_EQ(verify.outcome, Outcome::Cancelled);
    EXPECT_EQ(verify.phase, Phase::Start);
    EXPECT_EQ(verify.error, "not done, cancelled");
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(rig.port->Commands().empty());
}

}  // namespace
}  // namespace zr
