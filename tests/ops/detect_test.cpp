/*
 * Runs Detect against a simulated cart, or a port with a read hook, and checks both the traffic
 * and what the user sees. Detect sends a random packet, reads it back and queries the title only
 * if the echo matches. The tests predict that packet from a second default-constructed
 * RandomGenerator, which yields the same sequence, so the expected pattern must be drawn in the
 * same order and from the same range as in Detect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ops/operations.h"
#include "support/scripted_cart_port.h"
#include "support/sim_rig.h"

namespace zr {
namespace {

using test::FrameEvent;
using test::SimRig;
using test::SimRigOptions;
using Kind = FrameEvent::Kind;

// Repeats the draws Detect makes, one per byte. The generator is passed by reference and moves on
// by 64 values, which the not-found tests use to compare generator states. The bound of 255 keeps
// 0xFF out of the pattern.
std::array<std::uint8_t, PacketSize> NextPattern(RandomGenerator& random)
{
    std::array<std::uint8_t, PacketSize> pattern{};
    for (auto& b : pattern)
        b = static_cast<std::uint8_t>(random.RandomBelow(255));
    return pattern;
}

std::vector<std::uint8_t> AddressPacket(std::uint32_t address)
{
    std::vector<std::uint8_t> packet(PacketSize);
    FillAddressPacket(packet.data(), address);
    return packet;
}

// Detect touches neither the bar nor the status panel.
void ExpectDisplayUntouched(const test::RecordingFrame& frame)
{
    EXPECT_EQ(frame.Count(Kind::Position), 0u);
    EXPECT_EQ(frame.Count(Kind::Colour), 0u);
    EXPECT_EQ(frame.Count(Kind::Status), 0u);
    EXPECT_EQ(frame.Count(Kind::Progress), 0u);
    EXPECT_EQ(frame.Count(Kind::Pump), 0u);
}

TEST(Detect, PresentCartEchoesThePatternAndShowsItsTitle)
{
    SimRig rig;
    rig.SetTitle("MY GAME");
    RandomGenerator random;

    EXPECT_EQ(Detect(rig.frame, rig.link, random).outcome, Outcome::Done);

    EXPECT_EQ(rig.frame.Log(), (std::vector<std::string>{"ZR USB FLASH Cart is present!", ""}));
    EXPECT_EQ(rig.frame.Titles(), std::vector<std::string>{"MY GAME"});
    EXPECT_TRUE(rig.frame.EndedIdle()) << rig.frame.Dump();
    ExpectDisplayUntouched(rig.frame);

    // The line comes before the title is shown.
    const auto& events = rig.frame.Events();
    const auto present = std::find_if(events.begin(), events.end(), [](const FrameEvent& e) { return e.kind == Kind::Log; });
    const auto title = std::find_if(events.begin(), events.end(), [](const FrameEvent& e) { return e.kind == Kind::Title; });
    // If no title event existed, its search would end past the last event and this check could
    // still pass; the Titles check above covers that.
    EXPECT_LT(present - events.begin(), title - events.begin());

    // Exactly: echo write, echo read, then the title query.
    RandomGenerator fresh;
    // A fresh generator is needed because the one given to Detect has already moved past the
    // pattern.
    const auto pattern = NextPattern(fresh);
    const auto commands = rig.port->Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].command, CmdEchoWrite);
    EXPECT_TRUE(commands[0].toCart);
    EXPECT_EQ(commands[0].payload, std::vector<std::uint8_t>(pattern.begin(), pattern.end()));
    EXPECT_EQ(commands[1].command, CmdEchoRead);
    EXPECT_FALSE(commands[1].toCart);
    EXPECT_EQ(commands[1].requested, PacketSize);
    EXPECT_EQ(commands[1].payload, commands[0].payload);
    EXPECT_EQ(commands[2].command, CmdSetAddress);
    EXPECT_EQ(commands[2].payload, AddressPacket(TitleAddress));
    EXPECT_EQ(commands[3].command, CmdReadRom);
    EXPECT_FALSE(commands[3].toCart);
    EXPECT_EQ(commands[3].requested, BlockSize);
    // Four commands, each made of a command byte and a payload, give eight port calls.
    EXPECT_EQ(rig.port->TransferCalls(), 8u);
}

TEST(Detect, ThePresentLineComesBeforeTheTitleTransfer)
{
    test::ScriptedCartPort port;
    test::RecordingFrame frame;
    CartLink link(port, frame);
    RandomGenerator random;
    RandomGenerator copy;
    const auto pattern = NextPattern(copy);
    std::vector<std::string> logAtTitleRead;
    // The hook runs during the transfer itself, so it can observe what had been logged at that
    // moment. It must return the right echo first, or Detect would stop before the title.
    port.onRead = [&](std::uint8_t command, std::uint8_t* dst, std::size_t n) {
        if (command == CmdEchoRead)
            std::copy_n(pattern.begin(), std::min(n, pattern.size()), dst);
        else {
            logAtTitleRead = frame.Log();
            std::fill_n(dst, n, std::uint8_t{0xFF});  // a blank cart
        }
        return TransferResult{true, n, PortError::None};
    };

    EXPECT_EQ(Detect(frame, link, random).outcome, Outcome::Done);

    // Only the first line is there during the title read; the empty line that ends the message is
    // logged later.
    EXPECT_EQ(logAtTitleRead, std::vector<std::string>{"ZR USB FLASH Cart is present!"});
    EXPECT_EQ(frame.Titles(), std::vector<std::string>{"Empty"});
    EXPECT_EQ(frame.Log(), (std::vector<std::string>{"ZR USB FLASH Cart is present!", ""}));
    EXPECT_EQ(port.CommandsSeen(), (std::vector<std::uint8_t>{CmdEchoWrite, CmdEchoRead, CmdSetAddress, CmdReadRom}));
}

TEST(Detect, AnEchoThatDiffersInOneByteIsNotACart)
{
    test::ScriptedCartPort port;
    test::RecordingFrame frame;
    CartLink link(port, frame);
    RandomGenerator random;
    RandomGenerator copy;
    auto pattern = NextPattern(copy);
    // One flipped bit in the last of the 64 bytes: a comparison that stopped early or checked only
    // the length would accept this echo.
    pattern[63] ^= 0x01;
    // The hook answers any read with the altered pattern, so a title query would succeed too and
    // appear in CommandsSeen.
    port.onRead = [&](std::uint8_t, std::uint8_t* dst, std::size_t n) {
        std::copy_n(pattern.begin(), std::min(n, pattern.size()), dst);
        return TransferResult{true, n, PortError::None};
    };

    EXPECT_EQ(Detect(frame, link, random).outcome, Outcome::NotFound);

    EXPECT_EQ(frame.Log(), (std::vector<std::string>{"ZR USB FLASH Cart is not found!", ""}));
    EXPECT_TRUE(frame.Titles().empty());
    EXPECT_EQ(port.CommandsSeen(), (std::vector<std::uint8_t>{CmdEchoWrite, CmdEchoRead})) << "no title transfer";
    EXPECT_TRUE(frame.EndedIdle());
}

struct AbsentCase {
    const char* fault;
    // Decides which traffic is expected and whether the random generator should have advanced.
    bool patternDrawn;  // the cart opened, so a pattern went out
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AbsentCase. Failures then show the fault's name.
void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.fault; }

class DetectNotFound : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(DetectNotFound, LogsNotFoundAndLeavesTheTitle)
{
    SimRigOptions options;
    // The fault has to be in the options before the rig is built from them.
    options.faults.push_back(*sim::ParseFault(GetParam().fault));
    SimRig rig(options);
    RandomGenerator random;

    EXPECT_EQ(Detect(rig.frame, rig.link, random).outcome, Outcome::NotFound);

    EXPECT_EQ(rig.frame.Log(), (std::vector<std::string>{"ZR USB FLASH Cart is not found!", ""}));
    EXPECT_TRUE(rig.frame.Titles().empty());
    EXPECT_TRUE(rig.frame.EndedIdle()) << rig.frame.Dump();
    ExpectDisplayUntouched(rig.frame);

    std::vector<std::uint8_t> sent;
    for (const auto& c : rig.port->Commands())
        sent.push_back(c.command);
    RandomGenerator fresh;
    if (GetParam().patternDrawn) {
        EXPECT_EQ(sent, (std::vector<std::uint8_t>{CmdEchoWrite, CmdEchoRead})) << "no title query";
        // Brings the fresh generator level with the one Detect used. Without a pattern both stay
        // at the start, so their next values must agree in either case.
        NextPattern(fresh);
    } else {
        EXPECT_EQ(rig.port->TransferCalls(), 0u);
    }
    // The generator moved on by 64 values only when a pattern was sent.
    EXPECT_EQ(random.Next(), fresh.Next());
}

// The first two faults keep the connect from succeeding, one with no cart and one with only half
// the pipes, so nothing is transferred. The third connects but fails the echo comparison.
INSTANTIATE_TEST_SUITE_P(Carts, DetectNotFound,
                         ::testing::Values(AbsentCase{"absent", false}, AbsentCase{"pipe-in-only", false},
                                           AbsentCase{"echo-corrupt", true}));

// Both runs share one generator, so the second pattern continues the sequence instead of repeating
// the first.
TEST(Detect, EachDetectSendsANewPatternWithoutFF)
{
    SimRig rig;
    RandomGenerator random;
    ASSERT_EQ(Detect(rig.frame, rig.link, random).outcome, Outcome::Done);
    ASSERT_EQ(Detect(rig.frame, rig.link, random).outcome, Outcome::Done);

    const auto patterns = rig.port->PayloadsOf(CmdEchoWrite);
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_NE(patterns[0], patterns[1]);
    for (const auto& p : patterns)
        EXPECT_EQ(std::count(p.begin(), p.end(), 0xFF), 0);

    // The first pattern is the same in every run: a fresh generator gives it again.
    RandomGenerator fresh;
    const auto first = NextPattern(fresh);
    EXPECT_EQ(patterns[0], std::vector<std::uint8_t>(first.begin(), first.end()));
}

}  // namespace
}  // namespace zr
