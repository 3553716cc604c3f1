/*
 * Checks Write and the VerifyWrite read back against a simulated cart, a frame that answers the
 * dialog and records events, and a port that records commands. A test puts an image file in a
 * temporary directory, lets the frame answer the open dialog, picks SRAM or ROM through the frame,
 * then runs Write and compares the events, the port traffic and the memory contents with expected
 * values. The verify tests pass the image stream from the write's result to VerifyWrite on the
 * same rig, so the write has to come first. Faults and memory sizes go in through the rig's
 * options, which means replacing the rig before setting anything on its frame.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <numeric>

#include "ops/operations.h"
#include "support/sent_span.h"
#include "support/sums.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using test::ExpectedSpan;
using test::FrameEvent;
using test::SimRig;
using test::SimRigOptions;
using test::TempDir;
using Kind = FrameEvent::Kind;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Picks out the block transfers by their requested length, which drops the address command with
// its shorter payload. Writes and read backs are both kept, so after a verify the caller has to
// tell them apart by command.
std::vector<test::CommandRecord> Blocks(const test::RecordingPort& port)
{
    std::vector<test::CommandRecord> out;
    for (auto& c : port.Commands())
        if (c.requested == BlockSize)
            out.push_back(c);
    return out;
}

class WriteTest : public ::testing::Test {
protected:
    // Replaces the whole rig, and with it the frame, port and cart. Settings such as memoryKind
    // and the pump hooks live in the frame, so they must be set again after this call; only the
    // dialog's answer is restored here.
    void Use(std::unique_ptr<SimRig> fresh)
    {
        rig = std::move(fresh);
        rig->frame.openAnswer = imagePath;
    }
    // Keeps the bytes in `image` as well as in the file, so a test can compute what the cart
    // should hold. A test that edits `image` later must write the file again itself.
    void MakeImage(std::size_t size, std::uint32_t seed = 11)
    {
        image = test::PatternBytes(size, seed);
        test::WriteFileBytes(imagePath, image);
    }
    // The full log of a write that ends normally. `n` counts the bytes sent, filler included: an
    // image of 5000 bytes goes out as 3 blocks and logs 6144. A cancelled write ends with these
    // same lines and a smaller count.
    Lines DoneLog(std::int64_t n) const
    {
        return {"Open file: " + imagePath, "Time is 12:34:56", "Writing...",
                "Write size " + std::to_string(n) + " is done.", "Time is 12:34:56", ""};
    }
    // Writes the image file and gives back what the write sent, as the check after it takes it.
    std::shared_ptr<const ImageStream> WriteForVerify()
    {
        // EXPECT is used because the fatal ASSERT macros only compile in functions returning void.
        // A failed write gives back null instead, so callers assert on the pointer before they
        // dereference it.
        const OperationResult result = Write(rig->frame, rig->link);
        EXPECT_EQ(result.outcome, Outcome::Done) << rig->frame.Dump();
        return result.outcome == Outcome::Done ? result.image : nullptr;
    }
    // Erases the simulated ROM with the Erase operation itself, then forgets its record.
    void EraseRom()
    {
        // The kind stays ROM after this helper returns, and the ROM tests rely on that for the
        // write that follows.
        rig->frame.memoryKind = MemoryKind::Rom;
        // A failed ASSERT leaves only this helper, not the calling test, and the two clears below
        // are then skipped.
        ASSERT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Done);
        // Without clearing both records, the erase's log lines, positions and commands would be
        // counted as part of the write under test.
        rig->frame.ClearEvents();
        rig->port->Clear();
    }

    // Declaration order matters: imagePath is initialised from dir, so dir must come first.
    // Destruction runs in reverse, so the rig is gone before the directory is.
    TempDir dir;
    std::string imagePath = dir.File("image.bin");
    Bytes image;
    std::unique_ptr<SimRig> rig;

    void SetUp() override { Use(std::make_unique<SimRig>()); }
};

// One image size with the bar positions expected while its blocks go out. There is one position
// per block, so the length of the list also gives the number of blocks the test expects.
struct SramCase {
    std::size_t size;
    std::vector<int> loopPositions;
};

// GoogleTest finds this overload through the type's namespace and shows its text for a failing
// parameter, in place of a raw byte dump.
void PrintTo(const SramCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class WriteSram : public WriteTest, public ::testing::WithParamInterface<SramCase> {};

TEST_P(WriteSram, BlocksPositionsAndContents)
{
    const SramCase& c = GetParam();
    auto sram = rig->cart->Sram();
    // A known background value makes any write past the last block show up when the whole SRAM is
    // compared at the end.
    std::fill(sram.begin(), sram.end(), 0x33);
    MakeImage(c.size);
    rig->frame.memoryKind = MemoryKind::Sram;

    const OperationResult result = Write(rig->frame, rig->link);
    EXPECT_EQ(result.outcome, Outcome::Done);

    const std::size_t blocks = c.loopPositions.size();
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(blocks * BlockSize));
    EXPECT_EQ(result.phase, Phase::Finished);
    EXPECT_EQ(rig->frame.Log(), DoneLog(static_cast<std::int64_t>(blocks * BlockSize)));
    // The bar is set to 0 before the first block and to 100 after the last, around the per-block
    // positions. With an empty image, just 0 and 100 remain.
    std::vector<int> positions{0};
    positions.insert(positions.end(), c.loopPositions.begin(), c.loopPositions.end());
    positions.push_back(100);
    EXPECT_EQ(rig->frame.Positions(), positions);
    EXPECT_EQ(rig->frame.Colours(), std::vector<std::uint32_t>{kWriteColour});
    Lines status;
    for (std::size_t k = 0; k < blocks; ++k)
        status.push_back(std::to_string(k * BlockSize) + " bytes");
    // The status text is cleared once the blocks are done, which also makes it the sole status
    // event for an empty image.
    status.push_back("");
    EXPECT_EQ(rig->frame.StatusTexts(), status);
    EXPECT_EQ(rig->frame.Count(Kind::Pump), blocks);

    const auto commands = rig->port->Commands();
    // Fatal, because the lines below index into the list. The extra command is the address set to
    // zero, which goes out even when the image has no blocks.
    ASSERT_EQ(commands.size(), blocks + 1);
    EXPECT_EQ(commands[0].command, CmdSetAddress);
    EXPECT_EQ(commands[0].payload, Bytes(PacketSize, 0));
    // The span is rounded up to whole blocks, with filler after the image's end. The digest
    // checked further down covers the image bytes alone, without that filler.
    const Bytes expected = ExpectedSpan(image, blocks * BlockSize, false);
    for (std::size_t k = 0; k < blocks; ++k) {
        EXPECT_EQ(commands[k + 1].command, CmdWriteSram);
        EXPECT_EQ(commands[k + 1].payload, Bytes(expected.begin() + static_cast<std::ptrdiff_t>(k * BlockSize),
                                                 expected.begin() + static_cast<std::ptrdiff_t>((k + 1) * BlockSize)))
            << "block " << k;
    }
    // The SRAM holds the image and the filler, and is untouched beyond.
    Bytes after(sram.begin(), sram.end());
    Bytes want(sram.size(), 0x33);
    std::copy(expected.begin(), expected.end(), want.begin());
    EXPECT_EQ(after, want);
    ASSERT_TRUE(result.digests);
    EXPECT_EQ(result.digests->sha256, test::Sha256Of(image)) << "the SRAM takes the image once, whole";
    EXPECT_FALSE(result.imageCut);
    EXPECT_EQ(result.imageSize, c.size);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->Size(), c.size);
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

// The positions fit whole-number division of the block's offset by size / 100. For 5000 bytes the
// step is 50, giving 2048 / 50 = 40 and 4096 / 50 = 81. For 2049 bytes the step rounds down to 20,
// so the second block shows 2048 / 20 = 102, past the end of the bar. Under 100 bytes the step
// would be 0 and cannot serve as a divisor.
INSTANTIATE_TEST_SUITE_P(
    Images, WriteSram,
    ::testing::Values(SramCase{5000, {0, 40, 81}},
                      SramCase{32768, {0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93}},
                      SramCase{2049, {0, 102}}, SramCase{0, {}},
                      SramCase{50, {0}},  // under 100 bytes: the one block shows at 0
                      SramCase{100, {0}}));

class WriteRom : public WriteTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WriteRom, RepeatsTheImageThroughTheWholeSpan)
{
    const std::size_t size = GetParam();
    EraseRom();
    MakeImage(size);

    const OperationResult result = Write(rig->frame, rig->link);
    EXPECT_EQ(result.outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Log(), DoneLog(8388608));
    EXPECT_EQ(result.bytes, 8388608);
    const auto positions = rig->frame.Positions();
    // One position for each of the 8388608 / 2048 = 4096 blocks, plus the opening 0 and the
    // closing 100. Block k is therefore at index k + 1.
    ASSERT_EQ(positions.size(), 4096u + 2);
    // The step is 8388608 / 100 = 83886 bytes. Block 40 starts at 81920, still below one step,
    // while block 41 starts at 83968 and is the first to show 1.
    EXPECT_EQ(std::count(positions.begin() + 1, positions.begin() + 42, 0), 41) << "the first 41 blocks show 0";
    EXPECT_EQ(positions[42], 1);
    EXPECT_EQ(positions[4096], 99);
    EXPECT_EQ(positions.back(), 100);
    EXPECT_EQ(rig->frame.StatusTexts()[4095], std::to_string(4095 * BlockSize) + " bytes");

    const Bytes expected = ExpectedSpan(image, RomWriteSpan, true);
    const auto blocks = Blocks(*rig->port);
    ASSERT_EQ(blocks.size(), 4096u);
    // ASSERT inside the loop stops at the first bad block, where EXPECT could print thousands of
    // failures.
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        ASSERT_EQ(blocks[k].command, CmdWriteRom);
        ASSERT_TRUE(std::equal(blocks[k].payload.begin(), blocks[k].payload.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(k * BlockSize)))
            << "block " << k;
    }
    auto rom = rig->cart->Rom();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rom.begin())) << "ROM after erase and write";
    // Each image byte once, and no more of the file than the ROM takes.
    const std::size_t taken = std::min(size, RomWriteSpan);
    ASSERT_TRUE(result.digests);
    EXPECT_EQ(result.digests->sha256, test::Sha256Of({image.data(), taken}));
    EXPECT_EQ(result.imageCut, size > RomWriteSpan);
    EXPECT_EQ(result.imageFileLength, size);
    EXPECT_EQ(result.imageSize, taken);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// The sizes cover an image that fits the span a whole number of times, one that is no multiple of
// a block, one larger than the 8 MiB span, which is cut, and one of exactly one block.
INSTANTIATE_TEST_SUITE_P(Images, WriteRom, ::testing::Values(1048576, 3000, 10485760, 2048));

TEST_F(WriteTest, StepsRunInOrder)
{
    MakeImage(4096);
    rig->frame.memoryKind = MemoryKind::Sram;
    // Progress events are dropped from the record so that the dump below holds only what the
    // window itself shows.
    rig->frame.Ignore(Kind::Progress);

    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::Done);

    // The bar is reset before the dialog opens, and block 0 then sets it to 0 again, hence the two
    // equal lines. Position 51 for the second block comes from 4096 / 100 = 40 and 2048 / 40 = 51.
    EXPECT_EQ(rig->frame.Dump(), "busy\n"
                                 "position 0\n"
                                 "colour 0x0000FF\n"
                                 "open-dialog\n"
                                 "log \"Open file: " + imagePath + "\"\n"
                                 "log \"Time is 12:34:56\"\n"
                                 "log \"Writing...\"\n"
                                 "position 0\n"
                                 "status \"0 bytes\"\n"
                                 "pump 0\n"
                                 "position 51\n"
                                 "status \"2048 bytes\"\n"
                                 "pump 1\n"
                                 "log \"Write size 4096 is done.\"\n"
                                 "status \"\"\n"
                                 "position 100\n"
                                 "log \"Time is 12:34:56\"\n"
                                 "log \"\"\n"
                                 "idle\n");
    std::vector<std::uint8_t> bytes;
    for (const auto& c : rig->port->Commands())
        bytes.push_back(c.command);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{CmdSetAddress, CmdWriteSram, CmdWriteSram})) << "no title, no erase";
}

// The window paints the pass's progress and serves Cancel in the pump, so the
// pump of pass k must come before block k goes out, not after it.
TEST_F(WriteTest, EachPassPumpsBeforeItsBlock)
{
    struct Case {
        MemoryKind kind;
        std::size_t blocks;
    };
    // The same 3-block image is used for both kinds, but the ROM write repeats it through the
    // whole span, so there the number of passes is 4096. Contents are not compared, so the ROM
    // needs no erase first.
    for (const Case c : {Case{MemoryKind::Sram, 3}, Case{MemoryKind::Rom, RomWriteSpan / BlockSize}}) {
        SCOPED_TRACE(c.blocks);
        Use(std::make_unique<SimRig>());
        MakeImage(3 * BlockSize);
        rig->frame.memoryKind = c.kind;
        rig->frame.Ignore(Kind::Position);
        rig->frame.Ignore(Kind::Status);
        rig->frame.Ignore(Kind::Progress);
        std::vector<std::size_t> blocksAtPump;
        // The hook holds a reference to a vector local to this iteration, so nothing may pump this
        // rig after the iteration ends. The next Use discards the frame together with the hook.
        rig->frame.OnEveryPump([&](std::int64_t) { blocksAtPump.push_back(rig->port->BlockCalls()); });
        EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::Done);
        // The expected values are 0, 1, 2 and so on: at the pump of pass k exactly k blocks have
        // gone out. Pumping after the block would shift each value up by one.
        std::vector<std::size_t> expected(c.blocks);
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        EXPECT_EQ(blocksAtPump, expected);
        EXPECT_EQ(rig->port->BlockCalls(), c.blocks);
    }
}

TEST_F(WriteTest, CancelLetsTheBlockInProgressGoOut)
{
    MakeImage(32768);
    rig->frame.memoryKind = MemoryKind::Sram;
    // Pumps count from 0, so Cancel arrives in the sixth pass. Block 5 still goes out, which makes
    // 6 blocks and 12288 bytes in the log.
    rig->frame.OnPump(5, [this] { rig->frame.PressCancel(); });

    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::Cancelled);

    EXPECT_EQ(Blocks(*rig->port).size(), 6u);
    EXPECT_EQ(rig->frame.Log(), DoneLog(6 * 2048));
    EXPECT_EQ(rig->frame.StatusTexts().back(), "");
    EXPECT_EQ(rig->frame.Positions().back(), 100);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

TEST_F(WriteTest, ClosedDialogTouchesNothingButTheBar)
{
    rig->frame.openAnswer.reset();
    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::NothingChosen);
    // The bar's reset and colour come before the dialog, so they appear even when nothing is
    // chosen. Position 100 and log lines must not.
    EXPECT_EQ(rig->frame.Dump(), "busy\nposition 0\ncolour 0x0000FF\nopen-dialog\nidle\n");
    EXPECT_TRUE(rig->port->Calls().empty());
}

TEST_F(WriteTest, CartMissing)
{
    SimRigOptions options;
    options.faults.push_back({sim::FaultKind::Absent});
    Use(std::make_unique<SimRig>(options));
    MakeImage(5000);

    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::NotFound);

    EXPECT_EQ(rig->frame.Log(), (Lines{"Open file: " + imagePath, "ZR USB FLASH Cart is not found!", "", ""}));
    EXPECT_EQ(rig->port->TransferCalls(), 0u);
    // The bar keeps its opening 0 and does not jump to 100, since no write took place.
    EXPECT_EQ(rig->frame.Positions(), std::vector<int>{0});
    EXPECT_EQ(rig->frame.Count(Kind::Status), 0u);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

TEST_F(WriteTest, UnplugMidWriteStopsWithTheByteCount)
{
    SimRigOptions options;
    // Each command takes two transfer calls, one for the command and one for its payload. Calls 1
    // and 2 set the address, 3 to 6 carry blocks 0 and 1, and call 8 is the payload of block 2, so
    // the log reports 2 * 2048 = 4096 bytes.
    options.faults.push_back(*sim::ParseFault("unplug@8"));  // the payload of block 2
    Use(std::make_unique<SimRig>(options));
    MakeImage(16384);
    rig->frame.memoryKind = MemoryKind::Sram;

    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(),
              (Lines{"Open file: " + imagePath, "Time is 12:34:56", "Writing...",
                     "Error: a block did not go out to the cart; the write stopped at 4096 bytes", ""}));
    EXPECT_EQ(rig->frame.StatusTexts().back(), "");
    // A write that failed must not leave the bar looking complete.
    EXPECT_NE(rig->frame.Positions().back(), 100);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// A file the write must turn down, the memory it was meant for, and the start of the error line.
// Only a prefix is held because some lines go on with a reason in brackets that the table leaves
// open.
struct RefusedFile {
    const char* name;
    MemoryKind kind;
    const char* linePrefix;
};

// The memory kind is part of the text because missing.bin appears once for each kind.
void PrintTo(const RefusedFile& c, std::ostream* os)
{
    *os << c.name << (c.kind == MemoryKind::Rom ? " to ROM" : " to SRAM");
}

class WriteRefusesFile : public WriteTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(WriteRefusesFile, OneLineAndNothingSent)
{
    const RefusedFile& c = GetParam();
    // Every case gets the empty file, the folder and the huge file, and the parameter's name picks
    // which one the dialog returns. Nothing creates missing.bin.
    test::WriteFileBytes(dir.File("empty.bin"), {});
    std::filesystem::create_directory(dir.File("folder"));
    // The pipe is made only for its own case, so a platform that gives a reason for having none
    // skips that case and still runs the others.
    if (std::string(c.name) == "pipe") {
        if (*test::kNoFifoReason)
            GTEST_SKIP() << test::kNoFifoReason;
        ASSERT_TRUE(test::MakeFifo(dir.File("pipe")));  // no writer: opening it must not wait
    }
    // Sparse: 2 GiB that cost no disk.
    ASSERT_TRUE(test::MakeSizedFile(dir.File("huge.bin"), std::uint64_t{1} << 31));
    rig->frame.openAnswer = dir.File(c.name);
    rig->frame.memoryKind = c.kind;

    EXPECT_EQ(Write(rig->frame, rig->link).outcome, Outcome::Failed);

    const Lines log = rig->frame.Log();
    // The four lines are the file, the time, the error and a blank. There is no "Writing..." line,
    // so the refusal has to come before the write announces itself.
    ASSERT_EQ(log.size(), 4u) << rig->frame.Dump();
    EXPECT_EQ(log[0], "Open file: " + dir.File(c.name));
    EXPECT_EQ(log[1], "Time is 12:34:56");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the line.
    EXPECT_EQ(log[2].rfind(c.linePrefix, 0), 0u) << log[2];
    EXPECT_EQ(log[3], "");
    EXPECT_EQ(rig->port->TransferCalls(), 0u) << "nothing sent";
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// The empty file is refused for ROM only. For SRAM an empty image is a write that ends as Done
// with no blocks, as the zero-size row of the SRAM cases shows.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteRefusesFile,
    ::testing::Values(RefusedFile{"missing.bin", MemoryKind::Sram, "Error: cannot open the file ("},
                      RefusedFile{"missing.bin", MemoryKind::Rom, "Error: cannot open the file ("},
                      RefusedFile{"folder", MemoryKind::Sram, "Error: cannot read the file ("},
                      RefusedFile{"pipe", MemoryKind::Sram, "Error: cannot read the file (not a regular file)"},
                      // The ROM reads only its first 8 MiB of such a file; the SRAM would take it whole.
                      RefusedFile{"huge.bin", MemoryKind::Sram,
                                  "Error: the file is 2 GiB or more; it cannot be written to the cart"},
                      RefusedFile{"empty.bin", MemoryKind::Rom,
                                  "Error: the file is empty; there is nothing to write to the ROM"}));

TEST_F(WriteTest, VerifyPassesAfterEraseThenWrite)
{
    EraseRom();
    MakeImage(3000);
    const auto sent = WriteForVerify();
    ASSERT_TRUE(sent);

    const VerifyResult result = VerifyWrite(rig->link, *sent);

    EXPECT_TRUE(result.transferOk) << result.error;
    EXPECT_TRUE(result.matches) << "first difference at " << result.firstDifference;
    // The port's record also holds the blocks of the write, so only the read commands are counted.
    std::size_t reads = 0;
    for (const auto& c : Blocks(*rig->port))
        reads += c.command == CmdReadRom;
    EXPECT_EQ(reads, 4096u) << "the whole span is read back";
}

TEST_F(WriteTest, VerifyFindsTheFirstDifferenceOnAnUnerasedRom)
{
    auto rom = rig->cart->Rom();
    // Filling with 0xFF puts the ROM in a state where all bits can still be programmed, so the one
    // byte set below is the only place the write can go wrong.
    std::fill(rom.begin(), rom.end(), 0xFF);
    rom[5000] = 0x0F;  // a byte the write cannot set back to 1s
    MakeImage(8192);
    // The byte is chosen to need bits the ROM can no longer set. Programming only clears bits, so
    // the cell ends as 0x0F & 0xF3 = 0x03, the actual value expected below.
    image[5000] = 0xF3;
    test::WriteFileBytes(imagePath, image);
    const auto sent = WriteForVerify();
    ASSERT_TRUE(sent);

    const VerifyResult result = VerifyWrite(rig->link, *sent);

    EXPECT_TRUE(result.transferOk) << result.error;
    EXPECT_FALSE(result.matches);
    EXPECT_EQ(result.firstDifference, 5000u);
    EXPECT_EQ(result.expected, 0xF3);
    EXPECT_EQ(result.actual, 0x03);
}

TEST_F(WriteTest, VerifySramComparesTheImagesBlocks)
{
    MakeImage(5000);
    rig->frame.memoryKind = MemoryKind::Sram;
    const auto sent = WriteForVerify();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(VerifyWrite(rig->link, *sent).matches);

    // An image of 5000 bytes takes 3 blocks, or 6144 bytes, so offset 6000 is past the image but
    // still sent. The check covers this filler too: 0xFF was written, and flipping the lowest bit
    // reads back as 0xFE.
    rig->cart->Sram()[6000] ^= 0x01;  // inside the last block's filler
    const VerifyResult changed = VerifyWrite(rig->link, *sent);
    EXPECT_FALSE(changed.matches);
    EXPECT_EQ(changed.firstDifference, 6000u);
    EXPECT_EQ(changed.expected, 0xFF);
    EXPECT_EQ(changed.actual, 0xFE);
}

// Changes the image file just before block `at` is sent.
class ChangeFileBefore final : public ProgressListener {
public:
    ChangeFileBefore(std::string path, std::int64_t at, std::size_t offset)
        : path_(std::move(path)), at_(at), offset_(offset)
    {
    }
    void OnProgress(Phase, std::int64_t done, std::int64_t) override
    {
        // `done` is the byte offset reached, so `at` must be a block boundary to match. The change
        // is an XOR, so a second call with the same offset would undo it.
        if (done != at_)
            return;
        Bytes bytes = test::ReadFileBytes(path_);
        bytes[offset_] ^= 0xA5;
        test::WriteFileBytes(path_, bytes);
    }

private:
    std::string path_;
    std::int64_t at_;
    std::size_t offset_;
};

TEST_F(WriteTest, TheFirstBlockGoesOutBeforeTheRestOfTheFileIsRead)
{
    for (const MemoryKind kind : {MemoryKind::Rom, MemoryKind::Sram}) {
        SCOPED_TRACE(kind == MemoryKind::Rom ? "rom" : "sram");
        Use(std::make_unique<SimRig>());
        if (kind == MemoryKind::Rom)
            EraseRom();
        rig->frame.memoryKind = kind;
        MakeImage(6000);
        // MakeImage's bytes are copied because the listener changes only the file. The expected
        // data is this copy with the same XOR applied at offset 3000.
        const Bytes sent0 = image;
        // Block 1's bytes change after block 0 went out: the cart gets them as they are then.
        ChangeFileBefore change(imagePath, BlockSize, 3000);
        const OperationResult result = Write(rig->frame, rig->link, &change);
        ASSERT_EQ(result.outcome, Outcome::Done);
        Bytes sent = sent0;
        sent[3000] ^= 0xA5;
        const auto blocks = Blocks(*rig->port);
        ASSERT_GE(blocks.size(), 3u);
        // Offset 3000 lies in block 1, at 3000 - 2048 = 952 within its payload. The old value here
        // would mean the file was read ahead before block 0 went out.
        EXPECT_EQ(blocks[1].payload[3000 - BlockSize], sent[3000]);
        ASSERT_TRUE(result.digests);
        EXPECT_EQ(result.digests->sha256, test::Sha256Of(sent)) << "the sums are of what was sent";
        // The check compares with what was sent, not with the file as it is now.
        EXPECT_TRUE(VerifyWrite(rig->link, *result.image).matches);
    }
}

TEST_F(WriteTest, AnSramImagePastItsKeptStartIsCheckedFromTheFileAgain)
{
    SimRigOptions options;
    // 0x20000 is 131072 bytes, enough for the 49 blocks, or 100352 bytes, that a 100000-byte image
    // rounds up to.
    options.sramSize = 0x20000;
    Use(std::make_unique<SimRig>(options));
    rig->frame.memoryKind = MemoryKind::Sram;
    MakeImage(100000);
    const OperationResult result = Write(rig->frame, rig->link);
    ASSERT_EQ(result.outcome, Outcome::Done);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->Size(), 100000u);
    // The stream may keep no more than a bounded start of the image plus one block. Comparing
    // later offsets, such as 70000 below, therefore needs the file again.
    EXPECT_LE(result.image->Kept().bytes.size(), kSramKeptSpan + BlockSize) << "the SRAM path holds no whole file";
    EXPECT_EQ(Blocks(*rig->port).size(), 49u) << "every block of the file goes out";

    EXPECT_TRUE(VerifyWrite(rig->link, *result.image).matches);

    rig->cart->Sram()[70000] ^= 0x10;
    const VerifyResult differs = VerifyWrite(rig->link, *result.image);
    EXPECT_FALSE(differs.matches);
    EXPECT_EQ(differs.firstDifference, 70000u);
    EXPECT_EQ(differs.expected, image[70000]);
    // Flipping the same bit again restores the cart, so the changed file is the only difference
    // left for the last check.
    rig->cart->Sram()[70000] ^= 0x10;

    // A later block of the file changed after it went out: the check cannot
    // compare with it, and says so where it stopped.
    image[50000] ^= 0x01;
    test::WriteFileBytes(imagePath, image);
    // Offset 50000 falls in block 24, which starts at 24 * 2048 = 49152, the count in the message.
    // This must be reported as a failed check and not as a difference, because the cart still
    // holds what was sent.
    const VerifyResult changed = VerifyWrite(rig->link, *result.image);
    EXPECT_FALSE(changed.transferOk);
    EXPECT_EQ(changed.error, "Error: the file changed after it was written; the check stopped at 49152 bytes");
}

TEST_F(WriteTest, VerifyReportsAReadBackThatFails)
{
    // The write takes 10 transfer calls (address, 4 blocks); the read back's
    // third block payload is call 18.
    SimRigOptions options;
    options.faults.push_back(*sim::ParseFault("unplug@18"));
    Use(std::make_unique<SimRig>(options));
    MakeImage(8192);
    rig->frame.memoryKind = MemoryKind::Sram;
    const auto sent = WriteForVerify();
    ASSERT_TRUE(sent);

    const VerifyResult result = VerifyWrite(rig->link, *sent);

    EXPECT_FALSE(result.transferOk);
    EXPECT_EQ(result.error, "Error: the cart did not deliver a whole block; the check stopped at 4096 bytes");
}

TEST_F(WriteTest, VerifyStopsBetweenBlocksWhenCancelled)
{
    MakeImage(8192);
    rig->frame.memoryKind = MemoryKind::Sram;
    const auto sent = WriteForVerify();
    ASSERT_TRUE(sent);
    // Taken before the check so that only its own read commands are counted in the difference
    // below.
    const std::size_t before = rig->port->PayloadsOf(CmdReadSram).size();

    // The callback answers no twice and yes on the third call. Being asked 3 times with 2 blocks
    // read shows that the question comes before each block. Stopping this way leaves transferOk
    // true, so callers must look at cancelled as well.
    int asked = 0;
    const VerifyResult result =
        VerifyWrite(rig->link, *sent, VerifySpan::Full, [&asked] { return ++asked > 2; });

    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.transferOk);
    EXPECT_EQ(asked, 3);
    // Two of the four blocks were read back; the third was never asked for.
    EXPECT_EQ(rig->port->PayloadsOf(CmdReadSram).size() - before, 2u);
}

}  // namespace
}  // namespace zr
