/*
 * Runs Read against a simulated cart and a scripted frame, then compares the frame's events, the
 * port's recorded commands and the dump file with exact expectations. The base fixture fills the
 * ROM, sets the title and answers the save dialog; a test then sets the size text, hooks a pump or
 * swaps in a rig with a fault, and calls Read. The size text is checked first, then the cart is
 * looked for, the title read, the file chosen and blocks of 2048 bytes copied. Hooks and faults
 * must be in place before the call, since Read runs to its end within it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/file_name.h"
#include "core/text_to_int.h"
#include "ops/operations.h"
#include "support/sums.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace zr {
namespace {

using test::FrameEvent;
using test::SimRig;
using test::SimRigOptions;
using test::TempDir;
using Kind = FrameEvent::Kind;
using Lines = std::vector<std::string>;

// Transfer calls before the first dump block: the title query (address
// packet and block, two calls each) and the start address.
constexpr std::uint64_t kFirstBlockCall = 7;

// Gives the bytes a dump of n bytes must hold, as a dump starts at the first byte of the memory.
// The iterators are not bounds-checked, so n must not exceed the memory's size.
std::vector<std::uint8_t> Prefix(std::span<const std::uint8_t> memory, std::size_t n)
{
    return {memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Lists the commands of the block-sized transfers in the order they were sent. Address packets ask
// for another length and drop out, but the title query fetches a whole block too, so its entry
// stands before those of the dump.
std::vector<std::uint8_t> BlockCommands(const test::RecordingPort& port)
{
    std::vector<std::uint8_t> out;
    for (const auto& c : port.Commands())
        if (c.requested == BlockSize)
            out.push_back(c.command);
    return out;
}

// Each test gets its own cart, frame and temporary folder. A test may replace the rig, but the new
// one has nothing of what SetUp put into the old.
class ReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rom = rig->cart->Rom();
        // The pattern covers the whole ROM, the title's bytes included, so the title has to be set
        // after the copy or it would be overwritten.
        const auto bytes = test::PatternBytes(rom.size(), 7);
        std::copy(bytes.begin(), bytes.end(), rom.begin());
        rig->SetTitle("ZR TEST");
        rig->frame.saveAnswer = dump;
    }

    // The full log of a dump that kept n bytes. A cancelled read is held to the same lines as a
    // finished one. Both times are the same fixed text, so the frame's clock must not move during
    // a read.
    Lines DoneLog(std::int64_t n) const
    {
        return {"Reading...", "Save file: " + dump, "Time: 12:34:56", "Read size " + std::to_string(n) + " is done.",
                "Time: 12:34:56", ""};
    }

    TempDir dir;
    // Built from dir, which must therefore be declared first: members are initialised in
    // declaration order. They are destroyed in reverse, so the rig goes before the folder it
    // writes to.
    std::string dump = dir.File("dump.zr");
    // A pointer, so that a test can put a rig with other options in its place.
    std::unique_ptr<SimRig> rig = std::make_unique<SimRig>();
};

// One size text and what the dump makes of it. Lengths are rounded up to whole blocks: 5000 takes
// three blocks, so 6144 bytes are reported.
struct SizeCase {
    const char* text;
    // The bar position at the start of each pass: the bytes so far divided by a hundredth of the
    // size, both divisions dropping the remainder. For 5000 the hundredth is 50, and 0, 2048 and
    // 4096 bytes give 0, 40 and 81.
    std::vector<int> loopPositions;
    std::int64_t reported;  // also the file's length
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << "size \"" << c.text << "\""; }

class ReadSizes : public ReadTest, public ::testing::WithParamInterface<SizeCase> {};

// The expected number of blocks is the length of loopPositions, so a new case must list one
// position per block even where values repeat.
TEST_P(ReadSizes, BlocksPositionsStatusAndFile)
{
    const SizeCase& c = GetParam();
    rig->frame.sizeText = c.text;

    const OperationResult result = Read(rig->frame, rig->link, &rig->frame);

    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.phase, Phase::Finished);
    EXPECT_EQ(result.bytes, c.reported);
    EXPECT_EQ(result.file, dump);
    EXPECT_EQ(result.title, "ZR TEST");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(rig->frame.Log(), DoneLog(c.reported));
    // The bar is set to 0 before the first pass and to 100 after the last, so even a size of 0
    // gives two positions.
    std::vector<int> positions{0};
    positions.insert(positions.end(), c.loopPositions.begin(), c.loopPositions.end());
    positions.push_back(100);
    EXPECT_EQ(rig->frame.Positions(), positions);
    EXPECT_EQ(rig->frame.Colours(), std::vector<std::uint32_t>{kReadColour});

    const std::size_t blocks = c.loopPositions.size();
    // Each pass shows the bytes already stored, not those about to come: the first text is "0
    // bytes" and the final count does not appear. The empty text clears the line at the end.
    Lines status;
    for (std::size_t k = 0; k < blocks; ++k)
        status.push_back(std::to_string(k * BlockSize) + " bytes");
    status.push_back("");
    EXPECT_EQ(rig->frame.StatusTexts(), status);
    EXPECT_EQ(rig->frame.Count(Kind::Pump), blocks);
    const auto progress = rig->frame.Events(Kind::Progress);
    ASSERT_EQ(progress.size(), blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        EXPECT_EQ(progress[k].number, static_cast<std::int64_t>(k * BlockSize));
        // The total is the number typed, not the rounded length: for 5000 it stays 5000 while the
        // file grows to 6144.
        EXPECT_EQ(progress[k].total, TextToInt(c.text));
    }
    EXPECT_EQ(BlockCommands(*rig->port), std::vector<std::uint8_t>(blocks + 1, CmdReadRom));  // title, then the dump

    const auto file = test::ReadFileBytes(dump);
    EXPECT_EQ(static_cast<std::int64_t>(file.size()), c.reported);
    EXPECT_EQ(file, Prefix(rig->cart->Rom(), file.size()));
    // An ASSERT, because the next line dereferences the digests.
    ASSERT_TRUE(result.digests);
    EXPECT_EQ(result.digests->sha256, test::Sha256Of(file)) << "the checksums are those of the file";
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

// The bar can overshoot: a hundredth of 2049 is 20, and 2048 / 20 is 102. A hundredth of 100 is 1,
// the smallest divisor that works. A negative size runs no pass and leaves an empty file. Both $
// and 0x mark hexadecimal, so $2000 is 8192 and 0x1800 is 6144.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadSizes,
    ::testing::Values(SizeCase{"8192", {0, 25, 50, 75}, 8192}, SizeCase{"5000", {0, 40, 81}, 6144},
                      SizeCase{"2049", {0, 102}, 4096}, SizeCase{"0", {}, 0}, SizeCase{"-5", {}, 0},
                      SizeCase{"$2000", {0, 25, 50, 75}, 8192}, SizeCase{"0x1800", {0, 33, 67}, 6144},
                      SizeCase{"  +4096", {0, 51}, 4096}, SizeCase{"100", {0}, 2048}));

// Pins the order of the frame's steps with one exact text, from busy to idle. Size 4096 makes two
// passes, at positions 0 and 2048 / 40 = 51. Progress events are ignored, so the text has no lines
// for them.
TEST_F(ReadTest, StepsRunInOrder)
{
    rig->frame.sizeText = "4096";
    rig->frame.Ignore(Kind::Progress);

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Dump(), "busy\n"
                                 "position 0\n"
                                 "colour 0x008000\n"
                                 "title \"ZR TEST\"\n"
                                 "save-dialog \"ZR TEST.zr\"\n"
                                 "log \"Reading...\"\n"
                                 "log \"Save file: " + dump + "\"\n"
                                 "log \"Time: 12:34:56\"\n"
                                 "position 0\n"
                                 "status \"0 bytes\"\n"
                                 "pump 0\n"
                                 "position 51\n"
                                 "status \"2048 bytes\"\n"
                                 "pump 1\n"
                                 "log \"Read size 4096 is done.\"\n"
                                 "status \"\"\n"
                                 "log \"Time: 12:34:56\"\n"
                                 "position 100\n"
                                 "log \"\"\n"
                                 "idle\n");

    // The title query, then one start address for the whole dump.
    const auto commands = rig->port->Commands();
    // Two blocks take five commands: address and block for the title, then one start address and
    // the two dump blocks. No address is sent between blocks, so the cart has to move on by
    // itself.
    std::vector<std::uint8_t> bytes;
    for (const auto& c : commands)
        bytes.push_back(c.command);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{CmdSetAddress, CmdReadRom, CmdSetAddress, CmdReadRom, CmdReadRom}));
    std::vector<std::uint8_t> titleAddress(PacketSize);
    FillAddressPacket(titleAddress.data(), TitleAddress);
    EXPECT_EQ(commands[0].payload, titleAddress);
    EXPECT_EQ(commands[2].payload, std::vector<std::uint8_t>(PacketSize, 0));
}

// The window paints the pass's progress and serves Cancel in the pump, so the
// pump of pass k must come before block k is asked for, not after it.
TEST_F(ReadTest, EachPassPumpsBeforeItsBlock)
{
    // A new rig in each round starts the port's count at zero again. SetUp is not run for it, so
    // the save answer has to be given again.
    for (const MemoryKind kind : {MemoryKind::Rom, MemoryKind::Sram}) {
        SCOPED_TRACE(kind == MemoryKind::Rom ? "rom" : "sram");
        rig = std::make_unique<SimRig>();
        rig->frame.saveAnswer = dump;
        rig->frame.memoryKind = kind;
        rig->frame.sizeText = "6144";
        std::vector<std::size_t> blocksAtPump;
        // 6144 bytes make three passes. In pump 0 just the title's block has been fetched, hence
        // the counts 1, 2 and 3; a pump placed after its block would see 2, 3 and 4.
        rig->frame.OnEveryPump([&](std::int64_t) { blocksAtPump.push_back(rig->port->BlockCalls()); });
        EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);
        // The title query's block came first.
        EXPECT_EQ(blocksAtPump, (std::vector<std::size_t>{1, 2, 3}));
        EXPECT_EQ(rig->port->BlockCalls(), 4u);
    }
}

// With size 0 the loop has no pass, so the start address is the last command on the port. The file
// is created all the same.
TEST_F(ReadTest, ZeroSizeStillSetsTheStartAddress)
{
    rig->frame.sizeText = "0";
    ASSERT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);
    const auto commands = rig->port->Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().command, CmdSetAddress);
    EXPECT_EQ(commands.back().payload, std::vector<std::uint8_t>(PacketSize, 0));
    EXPECT_TRUE(std::filesystem::exists(dump));
}

struct KindCase {
    MemoryKind kind;
    std::uint8_t command;
    const char* extension;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.extension; }

class ReadKinds : public ReadTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ReadKinds, CommandTitleAndDefaultName)
{
    const KindCase& c = GetParam();
    auto sram = rig->cart->Sram();
    // The SRAM gets a pattern of its own, made with 3 where the ROM's was made with 7, so that a
    // dump of the wrong memory fails the file comparison.
    const auto bytes = test::PatternBytes(sram.size(), 3);
    std::copy(bytes.begin(), bytes.end(), sram.begin());
    rig->frame.memoryKind = c.kind;
    rig->frame.sizeText = "16384";

    ASSERT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Titles(), Lines{"ZR TEST"});
    EXPECT_EQ(rig->frame.Texts(Kind::SaveDialog), Lines{std::string("ZR TEST") + c.extension});
    // 16384 bytes are eight blocks, and the title's block before them makes nine.
    std::vector<std::uint8_t> expected(9, c.command);
    expected.front() = CmdReadRom;  // the title always comes from ROM
    EXPECT_EQ(BlockCommands(*rig->port), expected);
    const auto memory = c.kind == MemoryKind::Rom ? rig->cart->Rom() : rig->cart->Sram();
    EXPECT_EQ(test::ReadFileBytes(dump), Prefix(memory, 16384));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadKinds,
                         ::testing::Values(KindCase{MemoryKind::Rom, CmdReadRom, ".zr"},
                                           KindCase{MemoryKind::Sram, CmdReadSram, ".ram"}));

class ReadCancel : public ReadTest, public ::testing::WithParamInterface<int> {};

// A Cancel pressed in pump k takes effect after block k is stored, so k + 1 blocks are kept: k = 5
// leaves 6 * 2048 = 12288 bytes. The file stays, the bar is filled and the log ends as for a full
// dump; the outcome tells the difference.
TEST_P(ReadCancel, CancelInPassKKeepsKPlusOneBlocks)
{
    const int k = GetParam();
    rig->frame.sizeText = "65536";
    rig->frame.OnPump(k, [this] { rig->frame.PressCancel(); });

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Cancelled);

    const std::int64_t n = (k + 1) * static_cast<std::int64_t>(BlockSize);
    EXPECT_EQ(rig->frame.Log(), DoneLog(n));
    EXPECT_EQ(rig->frame.Positions().back(), 100);
    EXPECT_EQ(rig->frame.StatusTexts().back(), "");
    EXPECT_EQ(test::ReadFileBytes(dump), Prefix(rig->cart->Rom(), static_cast<std::size_t>(n)));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// 65536 bytes are 32 blocks, passes 0 to 31. Pass 30 is the last in which a Cancel still cuts a
// block off.
INSTANTIATE_TEST_SUITE_P(Passes, ReadCancel, ::testing::Values(0, 1, 5, 30));

// Four blocks are asked for and Cancel comes in pump 3, the last one. Block 3 is still fetched and
// nothing is left to skip, so the outcome is Done, not Cancelled.
TEST_F(ReadTest, CancelInTheLastPassIsACompleteRead)
{
    rig->frame.sizeText = "8192";
    rig->frame.OnPump(3, [this] { rig->frame.PressCancel(); });
    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);
    EXPECT_EQ(rig->frame.Log(), DoneLog(8192));
    EXPECT_EQ(BlockCommands(*rig->port).size(), 5u);  // the title and four blocks, no more
}

// Without an answer from the dialog, Read ends after the title query. The bar stays at 0 and the
// folder stays empty, so no file may be created before a name is chosen.
TEST_F(ReadTest, CancelledDialogLeavesNoFile)
{
    rig->frame.saveAnswer.reset();
    rig->frame.sizeText = "8192";

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::NothingChosen);

    EXPECT_EQ(rig->frame.Log(), (Lines{"You should save file.", ""}));
    EXPECT_EQ(rig->frame.Titles(), Lines{"ZR TEST"});
    EXPECT_EQ(rig->frame.Positions(), std::vector<int>{0});
    EXPECT_EQ(rig->frame.Colours(), std::vector<std::uint32_t>{kReadColour});
    EXPECT_EQ(rig->frame.Count(Kind::Status), 0u);
    EXPECT_EQ(BlockCommands(*rig->port), std::vector<std::uint8_t>{CmdReadRom});  // the title only
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// The bar and the colour are set before the cart is looked for, so both events appear even without
// a cart. The save answer is given again so that a dialog, if one were shown, would not be what
// stops the read.
TEST_F(ReadTest, CartMissingLogsOnlyTheLinksLines)
{
    SimRigOptions options;
    options.faults.push_back({sim::FaultKind::Absent});
    rig = std::make_unique<SimRig>(options);
    rig->frame.saveAnswer = dump;
    rig->frame.sizeText = "8192";

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::NotFound);

    EXPECT_EQ(rig->frame.Log(), (Lines{"ZR USB FLASH Cart is not found!", ""}));
    EXPECT_EQ(rig->frame.Positions(), std::vector<int>{0});
    EXPECT_EQ(rig->frame.Colours(), std::vector<std::uint32_t>{kReadColour});
    EXPECT_EQ(rig->frame.Count(Kind::SaveDialog), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

class ReadBadSizeText : public ReadTest, public ::testing::WithParamInterface<const char*> {};

// A text that is no number leaves Read as an exception, not as an outcome. It must be thrown
// before the port is used or the bar is set, and the frame must be idle again when the exception
// reaches the caller.
TEST_P(ReadBadSizeText, ThrowsAfterIdleTouchingNothing)
{
    rig->frame.sizeText = GetParam();
    try {
        (void)Read(rig->frame, rig->link);
        // Reached when Read returns normally, which the catch alone would not notice.
        ADD_FAILURE() << "no conversion error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(GetParam()) + "' is not a valid integer value");
    }
    // Only the frame's own steps: busy, the cleared flag, idle.
    EXPECT_EQ(rig->frame.Dump(), "busy\nidle\n");
    EXPECT_TRUE(rig->port->Calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// "0x" is a prefix with no digits after it, and 99999999999 is all digits but does not fit in 32
// bits.
INSTANTIATE_TEST_SUITE_P(Texts, ReadBadSizeText, ::testing::Values("eight", "", "12x", "0x", "99999999999"));

struct RefusedCase {
    const char* text;
    const char* line;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << "size \"" << c.text << "\""; }

class ReadRefusedSize : public ReadTest, public ::testing::WithParamInterface<RefusedCase> {};

// These texts are valid numbers, so Read answers with a log line and Failed instead of an
// exception. The check comes before the first transfer and the first bar position.
TEST_P(ReadRefusedSize, RefusedBeforeCartAndFile)
{
    rig->frame.sizeText = GetParam().text;

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(), (Lines{GetParam().line, ""}));
    EXPECT_TRUE(rig->port->Calls().empty());
    EXPECT_EQ(rig->frame.Count(Kind::Position), 0u);
    EXPECT_EQ(rig->frame.Count(Kind::SaveDialog), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// Sizes from 1 to 99 have a hundredth of 0, which cannot divide the bytes so far. At the other
// end, 2147481601 would round up to 1048576 blocks, or 2147483648 bytes, one more than a signed
// 32-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadRefusedSize,
    ::testing::Values(RefusedCase{"50", "Error: dump size 50 is too small; give 0 or at least 100 bytes"},
                      RefusedCase{"1", "Error: dump size 1 is too small; give 0 or at least 100 bytes"},
                      RefusedCase{"99", "Error: dump size 99 is too small; give 0 or at least 100 bytes"},
                      RefusedCase{"2147481601",
                                  "Error: dump size 2147481601 is too large; the largest is 2147481600 bytes"},
                      RefusedCase{"$7FFFFFFF",
                                  "Error: dump size 2147483647 is too large; the largest is 2147481600 bytes"}));

// 2147481600 is 1048575 whole blocks, the last multiple of 2048 below 2^31. The Cancel in pump 1
// ends the read after two blocks, which is why the log says 4096.
TEST_F(ReadTest, LargestSizeIsAccepted)
{
    rig->frame.sizeText = "2147481600";
    rig->frame.OnPump(1, [this] { rig->frame.PressCancel(); });
    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Cancelled);
    EXPECT_EQ(rig->frame.Log(), DoneLog(4096));
    // 2048 / 21474816 is 0: the bar does not move for a long while.
    EXPECT_EQ(rig->frame.Positions(), (std::vector<int>{0, 0, 0, 100}));
}

TEST_F(ReadTest, TitleIsAFileNameNeverAPath)
{
    auto rom = rig->cart->Rom();
    // The length is given because the text holds a NUL, at which a plain C string would end. It
    // counts 11 characters, the escaped NUL and backslash being one each.
    const std::string raw("../up\0x/y\\z", 11);
    // The title field is blanked first, so that nothing of the fixture's title is left behind the
    // new one.
    std::fill_n(rom.begin() + TitleAddress, TitleLength, ' ');
    std::copy(raw.begin(), raw.end(), rom.begin() + TitleAddress);
    const std::string title = raw;  // the blanks after it are trimmed off
    ASSERT_NE(title.find("../"), std::string::npos);
    rig->frame.sizeText = "8192";

    ASSERT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Titles(), Lines{title});  // the label keeps the title as it came
    const Lines offered = rig->frame.Texts(Kind::SaveDialog);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], TitleFileName(title, ".zr"));
    EXPECT_EQ(offered[0].find('/'), std::string::npos);
    EXPECT_EQ(offered[0].find('\\'), std::string::npos);
    EXPECT_EQ(offered[0].find('\0'), std::string::npos);
    // Slash, backslash and NUL each become an underscore, while the two leading dots stay.
    // Searching backwards from position 0 makes this a test of how the name starts.
    EXPECT_EQ(offered[0].rfind(".._up_x_y_z", 0), 0u) << offered[0];
}

// --- faults mid-dump ---

struct FaultCase {
    const char* kind;
    std::uint64_t call;
    std::int64_t reached;  // whole blocks kept, in bytes
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.kind << "@" << c.call; }

class ReadFault : public ReadTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // A fresh cart with the fault, and a 16 KiB dump asked of it.
    void UseFaultyCart(const FaultCase& c)
    {
        SimRigOptions options;
        // Kind and call are joined into a text such as unplug@12. The parsed fault is dereferenced
        // at once, so the tables may hold only kinds that ParseFault accepts.
        options.faults.push_back(*sim::ParseFault(std::string(c.kind) + "@" + std::to_string(c.call)));
        rig = std::make_unique<SimRig>(options);
        // The new rig has neither pattern, title nor save answer, so the fixture's preparation is
        // run on it again.
        SetUp();
        rig->frame.sizeText = "16384";
    }
};

// A block that arrives in part must leave no bytes in the file. The status line is cleared as
// after a good dump, but the bar must not end at 100.
TEST_P(ReadFault, KeepsOnlyWholeGoodBlocks)
{
    const FaultCase& c = GetParam();
    UseFaultyCart(c);

    const OperationResult result = Read(rig->frame, rig->link);
    EXPECT_EQ(result.outcome, Outcome::Failed);

    const std::string reached = std::to_string(c.reached);
    EXPECT_EQ(rig->frame.Log(),
              (Lines{"Reading...", "Save file: " + dump, "Time: 12:34:56",
                     "Error: the cart did not deliver a whole block; the dump stopped at " + reached + " bytes", ""}));
    EXPECT_EQ(test::ReadFileBytes(dump), Prefix(rig->cart->Rom(), static_cast<std::size_t>(c.reached)));
    EXPECT_EQ(result.bytes, c.reached) << "only the blocks that went into the file";
    EXPECT_EQ(result.phase, Phase::Transfer);
    EXPECT_EQ(result.error, rig->frame.Log()[3]);
    EXPECT_EQ(rig->frame.StatusTexts().back(), "");
    EXPECT_NE(rig->frame.Positions().back(), 100);
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

// Calls are counted from 1, and block k has its command byte at call 7 + 2k and its payload at 8 +
// 2k. The last case is call 22, the payload of block 7, so 7 * 2048 = 14336 bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReadFault,
    ::testing::Values(FaultCase{"unplug", kFirstBlockCall + 5, 4096},  // the payload of block 2
                      FaultCase{"unplug", kFirstBlockCall + 4, 4096},  // the command byte of block 2
                      FaultCase{"short", kFirstBlockCall + 5, 4096},
                      FaultCase{"short", kFirstBlockCall + 1, 0},  // the very first block
                      FaultCase{"stall", kFirstBlockCall + 5, 4096},
                      FaultCase{"unplug", kFirstBlockCall + 15, 14336}));

// The title names the default file: without it whole, no file is chosen or made.
class ReadTitleFault : public ReadFault {};

// Repeats the fault set-up with calls 2 to 4, which belong to the title query. The title label
// must stay unset too, so a partly received title is not shown.
TEST_P(ReadTitleFault, StopsBeforeTheDialog)
{
    const FaultCase& c = GetParam();
    UseFaultyCart(c);

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(), (Lines{"Error: the cart's title did not arrive whole; nothing was read", ""}));
    EXPECT_EQ(rig->frame.Count(Kind::SaveDialog), 0u);
    EXPECT_TRUE(rig->frame.Titles().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadTitleFault,
                         ::testing::Values(FaultCase{"stall", 4, 0},    // the title block
                                           FaultCase{"short", 4, 0},    // part of it
                                           FaultCase{"unplug", 3, 0},   // its command byte
                                           FaultCase{"unplug", 2, 0})); // the address packet

// The path is tested after the dialog and after "Reading..." is logged, but before a dump block is
// fetched. Unlike a fault during the transfer, this failure fills the bar.
TEST_F(ReadTest, FolderThatDoesNotExist)
{
    const std::string missing = dir.File("no/such/folder/dump.zr");
    rig->frame.saveAnswer = missing;
    rig->frame.sizeText = "8192";

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(), (Lines{"Reading...", "Error: file is not exists", ""}));
    EXPECT_EQ(rig->frame.Positions(), (std::vector<int>{0, 100}));
    // The line, then the full bar, then the closing empty line.
    const std::string dumped = rig->frame.Dump();
    EXPECT_NE(dumped.find("log \"Error: file is not exists\"\nposition 100\nlog \"\"\nidle\n"), std::string::npos)
        << dumped;
    EXPECT_EQ(BlockCommands(*rig->port), std::vector<std::uint8_t>{CmdReadRom});  // the title only
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// On POSIX systems a plain open of a pipe for writing waits until a reader appears, and here none
// does. Read has to turn the path down before such an open, with the same line as for a missing
// folder.
TEST_F(ReadTest, NamedPipeAsTheDumpNeitherHangsNorIsTakenForAFile)
{
    if (*test::kNoFifoReason)
        GTEST_SKIP() << test::kNoFifoReason;
    const std::string fifo = dir.File("pipe.zr");
    ASSERT_TRUE(test::MakeFifo(fifo));
    rig->frame.saveAnswer = fifo;
    rig->frame.sizeText = "8192";

    EXPECT_EQ(Read(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(), (Lines{"Reading...", "Error: file is not exists", ""}));
    EXPECT_EQ(BlockCommands(*rig->port), std::vector<std::uint8_t>{CmdReadRom});  // the title only
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// An existing file that may not be written must come through with its 3000 bytes intact, so Read
// may neither truncate nor replace it.
TEST_F(ReadTest, ExistingReadOnlyFileIsReportedAndKept)
{
    const std::vector<std::uint8_t> earlier = test::PatternBytes(3000, 9);
    test::WriteFileBytes(dump, earlier);
    namespace fs = std::filesystem;
    fs::permissions(dump, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Group and others may enter the folder but not write to it, so the unprivileged user can
    // reach the file without being able to put another in its place.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    rig->frame.sizeText = "8192";

    Outcome outcome;
    {
        // A privileged user is not held back by permission bits, so Read runs without those
        // rights. The inner block ends the scope before the permissions are changed back.
        test::UnprivilegedScope unprivileged;
        if (*unprivileged.Unavailable())
            GTEST_SKIP() << unprivileged.Unavailable();
        outcome = Read(rig->frame, rig->link).outcome;
    }
    // Where read-only files cannot be removed, the folder could not be cleared otherwise.
    fs::permissions(dump, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_EQ(outcome, Outcome::Failed);
    const Lines log = rig->frame.Log();
    ASSERT_EQ(log.size(), 3u) << rig->frame.Dump();
    EXPECT_EQ(log[0], "Reading...");
    // Only the start is compared, because the reason in the brackets comes from the system and
    // differs between platforms.
    EXPECT_EQ(log[1].rfind("Error: cannot create file " + dump + " (", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "");
    EXPECT_EQ(test::ReadFileBytes(dump), earlier);
    EXPECT_EQ(BlockCommands(*rig->port), std::vector<std::uint8_t>{CmdReadRom});
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// The limit of 5000 lies between the ends of the second and third blocks, 4096 and 6144. Up to 904
// bytes of the third could still get in, yet the file must end at 4096.
TEST_F(ReadTest, FullDiskStopsWithOnlyWholeBlocks)
{
    rig->frame.sizeText = "16384";
    Outcome outcome;
    {
        // Held in an inner block, so the limit is lifted before the checks run.
        test::FileSizeLimit limit(5000);  // inside the third block
        if (*limit.Unavailable())
            GTEST_SKIP() << limit.Unavailable();
        outcome = Read(rig->frame, rig->link).outcome;
    }

    EXPECT_EQ(outcome, Outcome::Failed);
    const Lines log = rig->frame.Log();
    ASSERT_EQ(log.size(), 5u) << rig->frame.Dump();
    EXPECT_EQ(log[3].rfind("Error: cannot write to the file (", 0), 0u) << log[3];
    EXPECT_NE(log[3].find("); the dump stopped at 4096 bytes"), std::string::npos) << log[3];
    EXPECT_EQ(log[4], "");
    EXPECT_EQ(test::ReadFileBytes(dump), Prefix(rig->cart->Rom(), 4096));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

}  // namespace
}  // namespace zr
