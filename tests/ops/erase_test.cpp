/*
 * Runs Erase against a simulated cart and checks everything it leaves behind: the outcome, log
 * lines, bar positions, pauses, and the commands sent to the port. Most tests build a SimRig,
 * whose frame records events and can press Cancel at a chosen pump, and whose clock advances with
 * the pauses, so counts and times can be compared exactly. The ROM tests rest on one schedule: 40
 * one-second wait passes, then one poll after each further pause until a block reads as blank. The
 * last tests swap the simulator for a scripted port, so that the exact bytes and result of a poll
 * can be set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ops/operations.h"
#include "support/recording_port.h"
#include "support/scripted_cart_port.h"
#include "support/sim_rig.h"

namespace zr {
namespace {

using namespace std::chrono_literals;
using test::FrameEvent;
using test::SimRig;
using test::SimRigOptions;
using Kind = FrameEvent::Kind;
using Lines = std::vector<std::string>;

// The log of an erase that ran to its end. A cancelled erase is expected to leave these same
// lines, so tests tell the two apart by the outcome.
const Lines kDoneLog{"Erasing...", "Erasing is done.", ""};

// Keeps only the command bytes, in the order sent, so a test can compare a whole sequence without
// its payloads.
std::vector<std::uint8_t> CommandBytes(const test::RecordingPort& port)
{
    std::vector<std::uint8_t> out;
    for (const auto& c : port.Commands())
        out.push_back(c.command);
    return out;
}

// Counts blank-check polls by their ROM read commands. The address command sent ahead of a read is
// not counted, so one poll adds one.
std::size_t Polls(const test::RecordingPort& port)
{
    const auto bytes = CommandBytes(port);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), CmdReadRom));
}

// True when no byte differs from 0xFF, the erased state. An empty span also passes.
bool AllFF(std::span<const std::uint8_t> memory)
{
    return std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The positions of a ROM wait: i * 100 / 40 for the 40 passes.
std::vector<int> RomWaitPositions()
{
    std::vector<int> out;
    for (int i = 0; i < 40; ++i)
        out.push_back(i * 100 / 40);
    return out;
}

// With no arguments the cart has no fault and the simulator keeps its own erase time. Tests pass
// eraseTime to place the end of the erase before or between polls.
std::unique_ptr<SimRig> MakeRig(std::vector<sim::Fault> faults = {},
                                std::optional<std::chrono::nanoseconds> eraseTime = std::nullopt)
{
    SimRigOptions options;
    options.faults = std::move(faults);
    options.eraseTime = eraseTime;
    return std::make_unique<SimRig>(options);
}

// The SRAM has no blank check: Erase sends one command and waits two passes. Pass i shows i * 100
// / 2, so the bar goes 0 at the start, then 0 and 50, then 100.
TEST(Erase, SramWaitsTwoSecondsAndLeavesItBlank)
{
    auto rig = MakeRig();
    auto sram = rig->cart->Sram();
    // Filled with a value other than 0xFF, so the AllFF check below can pass only if the erase
    // really changed the memory.
    std::fill(sram.begin(), sram.end(), 0x12);
    rig->frame.memoryKind = MemoryKind::Sram;

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Log(), kDoneLog);
    EXPECT_EQ(rig->frame.Positions(), (std::vector<int>{0, 0, 50, 100}));
    EXPECT_EQ(rig->frame.Colours(), std::vector<std::uint32_t>{kEraseColour});
    EXPECT_EQ(rig->frame.Pauses(), 2);
    EXPECT_EQ(rig->frame.Pumps(), 2);
    EXPECT_EQ(rig->frame.Count(Kind::Status), 0u) << "the status panel is never touched";
    const auto commands = rig->port->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command, CmdEraseSram);
    EXPECT_EQ(commands[0].payload, std::vector<std::uint8_t>(PacketSize, 0));
    EXPECT_EQ(rig->clock.Now(), 2s);
    EXPECT_TRUE(AllFF(rig->cart->Sram()));
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

// Compares the whole event dump, since the separate counts in the other tests would not notice two
// steps changing places.
TEST(Erase, StepsRunInOrder)
{
    auto rig = MakeRig();
    rig->frame.memoryKind = MemoryKind::Sram;

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Done);

    // Each pass: the pause, then the position, then the pump.
    EXPECT_EQ(rig->frame.Dump(), "busy\n"
                                 "log \"Erasing...\"\n"
                                 "position 0\n"
                                 "colour 0xFFFFFF\n"
                                 "pause 0\n"
                                 "position 0\n"
                                 "pump 0\n"
                                 "pause 1\n"
                                 "position 50\n"
                                 "pump 1\n"
                                 "position 100\n"
                                 "log \"Erasing is done.\"\n"
                                 "log \"\"\n"
                                 "idle\n");
}

TEST(Erase, RomBlankAtTheFirstPoll)
{
    // 30 s is shorter than the 40-pass wait, so the first poll already finds the ROM blank.
    auto rig = MakeRig({}, 30s);

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Done);

    EXPECT_EQ(rig->frame.Log(), kDoneLog);
    std::vector<int> positions{0};
    const auto wait = RomWaitPositions();
    positions.insert(positions.end(), wait.begin(), wait.end());
    positions.push_back(100);
    EXPECT_EQ(rig->frame.Positions(), positions);
    // 40 pauses for the wait and one before the first poll, which also gives the 41 s on the
    // clock.
    EXPECT_EQ(rig->frame.Pauses(), 41);
    EXPECT_EQ(rig->frame.Pumps(), 41);
    EXPECT_EQ(CommandBytes(*rig->port), (std::vector<std::uint8_t>{CmdEraseRom, CmdSetAddress, CmdReadRom}));
    EXPECT_EQ(rig->port->Commands()[1].payload, std::vector<std::uint8_t>(PacketSize, 0)) << "address 0";
    EXPECT_EQ(rig->clock.Now(), 41s);
    EXPECT_TRUE(AllFF(rig->cart->Rom()));
    EXPECT_TRUE(rig->frame.EndedIdle());
}

TEST(Erase, RomStillErasingPollsOnWithTheBarAt97)
{
    // 43.5 s falls between two polls, so the fourth is the first that can see a blank ROM.
    auto rig = MakeRig({}, 43500ms);

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Done);

    // Polls at 41, 42 and 43 s find the erase running; the one at 44 s finds it done.
    EXPECT_EQ(Polls(*rig->port), 4u);
    EXPECT_EQ(rig->clock.Now(), 44s);
    const auto positions = rig->frame.Positions();
    ASSERT_GE(positions.size(), 2u);
    // The last wait position, 39 * 100 / 40 = 97 in integer division, stays up while polling goes
    // on.
    EXPECT_EQ(positions[positions.size() - 2], 97);
    EXPECT_EQ(positions.back(), 100);
    // One opening 0, 40 wait positions and the closing 100 make 42, however many polls there were.
    EXPECT_EQ(rig->frame.Count(Kind::Position), 42u) << "the poll does not move the bar";
    EXPECT_EQ(rig->frame.Log(), kDoneLog);
    EXPECT_TRUE(AllFF(rig->cart->Rom()));
}

// With no bound given, a ROM that never comes blank is polled until Cancel. The log and the final
// 100 are the same as after a finished erase; only the outcome says Cancelled.
TEST(Erase, EraseNeverEndsOnlyByCancelDuringThePoll)
{
    auto rig = MakeRig({{sim::FaultKind::EraseNever}});
    // Pumps 0 to 39 belong to the wait; 40, 41, 42 to the first polls.
    rig->frame.OnPump(42, [&] { rig->frame.PressCancel(); });

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Cancelled);

    EXPECT_EQ(Polls(*rig->port), 3u);
    EXPECT_EQ(rig->frame.Log(), kDoneLog);
    EXPECT_EQ(rig->frame.Positions().back(), 100);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// A front end without Cancel bounds the erase: a ROM still not blank that
// many seconds after the erase began fails, the log saying so; one that
// comes blank before it is done as always; the SRAM has no poll to bound.
TEST(Erase, GivesUpOnARomNotBlankWithinTheBound)
{
    const struct Case {
        const char* name;
        bool never;
        MemoryKind memory;
        int bound;
        Outcome outcome;
        // The bound counts from the start of the erase, so the polls are what remains after the 40
        // wait passes: 120 leaves 80, and 41 leaves 1.
        std::size_t polls;
    } cases[] = {
        {"never blank", true, MemoryKind::Rom, 120, Outcome::Failed, 80},
        {"never blank, a bound of 41", true, MemoryKind::Rom, 41, Outcome::Failed, 1},
        {"blank in time", false, MemoryKind::Rom, 41, Outcome::Done, 1},
        {"the SRAM", true, MemoryKind::Sram, 41, Outcome::Done, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = MakeRig(c.never ? std::vector<sim::Fault>{{sim::FaultKind::EraseNever}} : std::vector<sim::Fault>{});
        rig->frame.memoryKind = c.memory;
        const OperationResult result = Erase(rig->frame, rig->link, nullptr, EraseOptions{c.bound});
        EXPECT_EQ(result.outcome, c.outcome) << rig->frame.Dump();
        EXPECT_EQ(Polls(*rig->port), c.polls);
        if (c.outcome == Outcome::Failed) {
            const std::string line = "Error: the ROM is still not blank " + std::to_string(c.bound) +
                                     " seconds after the erase began; given up, the erase may not be finished";
            EXPECT_EQ(rig->frame.Log(), (Lines{"Erasing...", line, ""}));
            EXPECT_EQ(result.error, line);
            EXPECT_EQ(result.phase, Phase::BlankCheck);
            // One pause a second, so giving up at the bound means exactly that many pauses.
            EXPECT_EQ(rig->frame.Pauses(), c.bound);
        }
        EXPECT_TRUE(rig->frame.EndedIdle());
    }
}

// Pumps count from 0, so pump 4 is in the fifth pass: five pauses, and positions up to 4 * 100 /
// 40 = 10 before the closing 100. No address or read command may follow the erase command.
TEST(Erase, CancelDuringTheWaitSkipsThePoll)
{
    auto rig = MakeRig();
    rig->frame.OnPump(4, [&] { rig->frame.PressCancel(); });

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Cancelled);

    EXPECT_EQ(rig->frame.Pauses(), 5);
    EXPECT_EQ(CommandBytes(*rig->port), std::vector<std::uint8_t>{CmdEraseRom});
    EXPECT_EQ(rig->frame.Positions(), (std::vector<int>{0, 0, 2, 5, 7, 10, 100}));
    EXPECT_EQ(rig->frame.Log(), kDoneLog);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// The missing cart is noticed before any transfer, so neither the bar nor its colour is touched,
// and the log lacks even the "Erasing..." line.
TEST(Erase, CartMissingLeavesTheBarAlone)
{
    auto rig = MakeRig({{sim::FaultKind::Absent}});

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::NotFound);

    EXPECT_EQ(rig->frame.Log(), (Lines{"ZR USB FLASH Cart is not found!", ""}));
    EXPECT_EQ(rig->frame.Count(Kind::Position), 0u);
    EXPECT_EQ(rig->frame.Count(Kind::Colour), 0u);
    EXPECT_EQ(rig->frame.Pauses(), 0);
    EXPECT_EQ(rig->port->TransferCalls(), 0u);
    EXPECT_TRUE(rig->frame.EndedIdle());
}

// One transfer fault and what it must lead to. The fault text has to be one that ParseFault
// accepts. Zero pauses means the erase command itself failed; 41 means the full wait passed and
// the first poll failed.
struct FailCase {
    const char* fault;
    const char* line;
    std::int64_t pauses;
};

// GoogleTest calls this to show the parameter, so a failing case is named by its fault text.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.fault; }

class EraseTransferFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(EraseTransferFails, OneErrorLineAndNoSuccess)
{
    auto rig = MakeRig({*sim::ParseFault(GetParam().fault)});

    EXPECT_EQ(Erase(rig->frame, rig->link).outcome, Outcome::Failed);

    EXPECT_EQ(rig->frame.Log(), (Lines{"Erasing...", GetParam().line, ""}));
    EXPECT_EQ(rig->frame.Pauses(), GetParam().pauses);
    // The bar must not reach 100 on a failure, unlike after a cancel.
    EXPECT_NE(rig->frame.Positions().back(), 100);
    EXPECT_TRUE(rig->frame.EndedIdle()) << rig->frame.Dump();
}

// Calls: the erase command byte and packet are 1 and 2; the first poll's
// address is 3 and 4, its block 5 and 6.
INSTANTIATE_TEST_SUITE_P(
    Faults, EraseTransferFails,
    ::testing::Values(
        FailCase{"unplug@2", "Error: the erase command did not go out to the cart", 0},
        FailCase{"unplug@6", "Error: the cart did not answer the blank check; the erase may not be finished", 41},
        FailCase{"unplug@3", "Error: the cart did not answer the blank check; the erase may not be finished", 41},
        FailCase{"short@6", "Error: the cart did not answer the blank check; the erase may not be finished", 41}));

// A cart whose poll blocks the test writes.
class ScriptedErase : public ::testing::Test {
protected:
    test::ScriptedCartPort port;
    test::RecordingFrame frame;
    // Holds on to port and frame, so it is declared after both.
    CartLink link{port, frame};
    std::vector<std::vector<std::uint8_t>> pollBlocks;  // one a poll; the last repeats
    std::size_t polls = 0;
    // What each scripted read reports; a whole block by default. Tests change it to make a poll
    // short or failed.
    TransferResult pollResult{true, BlockSize, PortError::None};

    // A whole block of 0xFF read before the erase: what an earlier read leaves in the link's buffer.
    void LeaveFFInTheBlockBuffer()
    {
        // Call this before changing pollResult, as the read here must move a whole block. It
        // resets polls afterwards, so the test's own blocks start from the first.
        pollBlocks = {std::vector<std::uint8_t>(BlockSize, 0xFF)};
        ASSERT_TRUE(link.ReceiveBlock(CmdReadRom).Moved(BlockSize));
        ASSERT_EQ(link.Block()[BlockSize - 1], 0xFF);
        polls = 0;
    }

    void SetUp() override
    {
        port.onRead = [this](std::uint8_t command, std::uint8_t* dst, std::size_t n) {
            // Anything but a whole-block ROM read fails, as does a read before pollBlocks is set.
            if (command != CmdReadRom || n != BlockSize || pollBlocks.empty())
                return TransferResult{false, 0, PortError::Other};
            const auto& block = pollBlocks[std::min(polls, pollBlocks.size() - 1)];
            ++polls;
            // Copies no more than pollResult claims, so the rest of the destination keeps its
            // earlier bytes. The two stale-buffer tests depend on this.
            std::copy_n(block.begin(), std::min(pollResult.bytes, n), dst);
            return pollResult;
        };
    }
};

TEST_F(ScriptedErase, FFOnlyAtTheLastByteEndsThePoll)
{
    std::vector<std::uint8_t> zeros(BlockSize, 0x00), last(BlockSize, 0x00);
    // Index 2047 is the last byte of a 2048-byte block. The zeros after this block repeat for
    // ever, so an Erase that missed it would not finish.
    last[2047] = 0xFF;
    pollBlocks = {zeros, zeros, last, zeros};

    EXPECT_EQ(Erase(frame, link).outcome, Outcome::Done);

    EXPECT_EQ(polls, 3u);
    // 40 wait passes and one pause for each of the three polls.
    EXPECT_EQ(frame.Pauses(), 43);
    EXPECT_EQ(frame.Log(), kDoneLog);
}

TEST_F(ScriptedErase, ShortPollNeverCountsAsBlankEvenWithFFLeftInTheBuffer)
{
    LeaveFFInTheBlockBuffer();
    pollBlocks = {std::vector<std::uint8_t>(BlockSize, 0xFF)};
    // The read succeeds but moves only 100 bytes, so the 0xFF at the end of the buffer is left
    // from the earlier read. Erase has to go by the count moved, not by the last byte alone.
    pollResult = {true, 100, PortError::None};

    EXPECT_EQ(Erase(frame, link).outcome, Outcome::Failed);

    EXPECT_EQ(frame.Log(), (Lines{"Erasing...",
                                  "Error: the cart did not answer the blank check; the erase may not be finished", ""}));
}

TEST_F(ScriptedErase, FailedPollReadNeverCountsAsBlank)
{
    LeaveFFInTheBlockBuffer();
    pollBlocks = {std::vector<std::uint8_t>(BlockSize, 0x00)};
    // Nothing is copied on this failure, so the buffer still looks blank from end to end and only
    // the result shows that the poll failed.
    pollResult = {false, 0, PortError::Timeout};

    EXPECT_EQ(Erase(frame, link).outcome, Outcome::Failed);

    const Lines log = frame.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Erasing is done."), 0);
    EXPECT_TRUE(frame.EndedIdle());
}

}  // namespace
}  // namespace zr
