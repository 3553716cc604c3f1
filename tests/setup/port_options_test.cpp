/*
 * Checks how command-line words become a PortOptions and how MakePort turns that into the port a
 * run talks through. ParsePortOption takes one word and says whether it was a port option;
 * ParsePortOptionAt works on the word list by index and returns how many words it used, 0 for a
 * word that is not its own. Bad values are thrown as std::invalid_argument while parsing, but
 * whether the options fit together is left to CheckPortOptions, after the last word. The tests
 * that build a port run the simulated cart on a ManualClock, so timeouts and erases pass without
 * real waiting.
 */
#include "setup/port_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "link/interface_path.h"
#include "setup/make_port.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using namespace std::chrono_literals;

// Feeds the words in order into one PortOptions, so repeated options add up there. A word that is
// not a port option marks the test as failed and the rest are still read; a bad value throws out
// of here.
PortOptions Parse(std::initializer_list<std::string> args)
{
    PortOptions o;
    for (const auto& arg : args)
        EXPECT_TRUE(ParsePortOption(arg, o)) << arg;
    return o;
}

TEST(PortOptions, DefaultsAreTheRealPortWithAFiveSecondBound)
{
    const PortOptions o;
    EXPECT_FALSE(o.sim.simulate);
    EXPECT_EQ(o.timeout, 5000ms);
    EXPECT_EQ(o.sim.timing, sim::Timing::None);
}

TEST(PortOptions, ParsesEachOption)
{
    // Times are given in seconds and may have a fraction: 2.5 becomes 2500 ms and 0.25 becomes 250
    // ms. The two --sim-fault words are both kept, in the order given.
    const PortOptions o = Parse({"--simulate=/tmp/cart", "--sim-timing=fullspeed", "--sim-fault=short@3",
                                 "--sim-fault=echo-corrupt", "--trace=/tmp/t.txt", "--sim-erase-time=2.5",
                                 "--timeout=0.25"});
    EXPECT_TRUE(o.sim.simulate);
    EXPECT_EQ(o.sim.folder, std::filesystem::path("/tmp/cart"));
    EXPECT_EQ(o.sim.timing, sim::Timing::FullSpeed);
    // An ASSERT, because the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(o.sim.faults.size(), 2u);
    EXPECT_EQ(o.sim.faults[0].kind, sim::FaultKind::Short);
    EXPECT_EQ(o.sim.faults[0].at, 3u);
    EXPECT_EQ(o.sim.faults[1].kind, sim::FaultKind::EchoCorrupt);
    EXPECT_EQ(o.sim.traceFile, std::filesystem::path("/tmp/t.txt"));
    EXPECT_EQ(o.sim.eraseTime, 2500ms);
    EXPECT_EQ(o.timeout, 250ms);

    // An erase time of 0 is accepted, unlike a timeout of 0. A bare --simulate turns the
    // simulation on and leaves the folder empty.
    const PortOptions plain = Parse({"--simulate", "--sim-erase-time=0", "--timeout=10"});
    EXPECT_TRUE(plain.sim.simulate);
    EXPECT_FALSE(plain.sim.folder);
    EXPECT_EQ(plain.sim.eraseTime, 0ms);
    EXPECT_EQ(plain.timeout, 10s);
}

TEST(PortOptions, LeavesOtherArgumentsAlone)
{
    // "--simulated" and "--timeouts=3" begin like real options, so a match on the beginning alone
    // would take them. False leaves the word to the caller, with the options unchanged.
    for (const std::string_view arg : {"--size=4096", "read", "-s", "--simulated", "--timeouts=3", "--", ""}) {
        PortOptions o;
        EXPECT_FALSE(ParsePortOption(arg, o)) << arg;
        EXPECT_FALSE(o.sim.simulate);
    }
}

TEST(PortOptions, BadValuesAreClearErrors)
{
    // Numbers are plain decimals: an exponent, a comma, a sign and a lone dot are refused. A
    // timeout of 0.0001 is a tenth of a millisecond and is refused just as 0 is, and one that is
    // far too long is refused too.
    for (const std::string_view arg :
         {"--simulate=", "--sim-timing=slow", "--sim-timing", "--sim-fault=melt", "--sim-fault=stall@0",
          "--sim-fault", "--trace=", "--sim-erase-time=-1", "--sim-erase-time=1e3", "--sim-erase-time=.",
          "--timeout=0", "--timeout=0.0001", "--timeout=abc", "--timeout=", "--timeout=1,5", "--timeout=99999999",
          "--timeout", "--device=", "--device"}) {
        PortOptions o;
        try {
            ParsePortOption(arg, o);
            // Reached when nothing was thrown, whether the call returned true or false: for a
            // known option with a bad value, "not mine" is no answer either.
            ADD_FAILURE() << arg << " was accepted";
        } catch (const std::invalid_argument& e) {
            // The message has to name the option at fault: "--timeout=abc" gives "--timeout". With
            // no "=" in the word, find returns npos and substr keeps the whole word.
            const std::string name(arg.substr(0, arg.find('=')));
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// The window reads the shared options through the same table: a value apart
// or after "=", and a second one of an option that takes one value refused.
TEST(PortOptions, ValuesComeApartOrJoinedAndASecondOneIsRefused)
{
    const std::vector<std::string> args = {"--timeout", "2", "--sim-timing", "fullspeed", "--trace", "t.txt",
                                           "--sim-erase-time", "1", "--sim-fault", "absent", "--sim-fault=short@2"};
    PortOptions o;
    // One record goes along through the whole command line. --sim-fault may come twice under it,
    // since that option collects values.
    OptionsGiven given;
    // The index moves by what each call used: 2 for a value apart, 1 for a joined one, so it runs
    // 0, 2, 4, 6, 8, 10 and ends at 11. A call that returned 0 would keep the loop on the same
    // word without end.
    for (std::size_t i = 0; i < args.size();)
        i += ParsePortOptionAt(args, i, o, &given);
    EXPECT_EQ(o.timeout, 2s);
    EXPECT_EQ(o.sim.timing, sim::Timing::FullSpeed);
    EXPECT_EQ(o.sim.traceFile, std::filesystem::path("t.txt"));
    EXPECT_EQ(o.sim.eraseTime, 1s);
    EXPECT_EQ(o.sim.faults.size(), 2u);

    const std::vector<std::string> twice = {"--simulate=A", "--simulate=B"};
    PortOptions p;
    OptionsGiven once;
    EXPECT_EQ(ParsePortOptionAt(twice, 0, p, &once), 1u);
    // A second --simulate is a second cart; the first stays the first.
    EXPECT_EQ(ParsePortOptionAt(twice, 1, p, &once), 1u);
    EXPECT_EQ(p.sim.folder, std::filesystem::path("A"));
    EXPECT_EQ(p.sim.moreCarts, (std::vector<std::optional<std::filesystem::path>>{std::filesystem::path("B")}));
    // --simulate takes its folder only after "=": the next word is not one.
    const std::vector<std::string> bare = {"--simulate", "detect"};
    // Had it taken "detect" as its folder, the count would be 2 and the command would be lost.
    EXPECT_EQ(ParsePortOptionAt(bare, 0, p), 1u);
}

TEST(PortOptions, HelpNamesEveryOption)
{
    const std::string help(PortOptionsHelp());
    for (const char* name :
         {"--simulate", "--sim-timing", "--sim-fault", "--sim-erase-time", "--trace", "--timeout", "--device"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(PortOptions, MakePortBuildsTheSimulatedCartOnTheGivenClock)
{
    // Declared before the bundle, so it is destroyed after the port that was given it.
    ManualClock clock;
    PortOptions o = Parse({"--simulate", "--sim-fault=stall@2", "--sim-erase-time=3", "--timeout=1.5"});
    PortBundle bundle = MakePort(o, clock);
    ASSERT_TRUE(bundle.cart);
    ASSERT_TRUE(bundle.port);
    EXPECT_TRUE(bundle.Simulated());
    EXPECT_EQ(bundle.port->ListInterfacePaths(), std::vector<std::string>{SimPort::InterfacePath()});

    // A pipe is opened by the cart's interface path with the pipe's suffix put after it.
    const PipeHandle in = bundle.port->Open(SimPort::InterfacePath() + std::string(kPipeInSuffix));
    const PipeHandle out = bundle.port->Open(SimPort::InterfacePath() + std::string(kPipeOutSuffix));
    const std::uint8_t command = CmdEraseRom;
    // This is the first transfer and goes through; the packet after it is the second, the one that
    // stall@2 holds up.
    bundle.port->Write(out, &command, 1);
    std::uint8_t zeros[PacketSize] = {};
    const auto t0 = clock.Now();
    EXPECT_EQ(bundle.port->Write(out, zeros, PacketSize).error, PortError::Timeout);  // the stall
    // The stalled write moved the manual clock by exactly the --timeout of 1.5 seconds, no more
    // and no less.
    EXPECT_EQ(clock.Now() - t0, 1500ms);
    // The command is sent again because its packet did not arrive the first time. The stall is
    // over after one transfer, so this pair starts the erase.
    bundle.port->Write(out, &command, 1);
    bundle.port->Write(out, zeros, PacketSize);
    EXPECT_TRUE(bundle.cart->EraseInProgress());
    // The three seconds of --sim-erase-time, after which the cart has to be done without another
    // command.
    clock.Advance(3s);
    EXPECT_FALSE(bundle.cart->EraseInProgress());
    bundle.port->Close(in);
    bundle.port->Close(out);
}

// --device PATH takes the next argument, --device=PATH its own; the port then
// shows and opens that cart alone.
TEST(PortOptions, DeviceChoosesTheCartThePortShowsAndOpens)
{
    const std::vector<std::string> args = {"--device", SimPort::InterfacePath(), "--simulate", "--device=other"};
    PortOptions o;
    // Two words used, the option and its path, so the next call starts at index 2. The second
    // --device, at index 3, is kept for later.
    EXPECT_EQ(ParsePortOptionAt(args, 0, o), 2u);
    EXPECT_EQ(o.device, SimPort::InterfacePath());
    EXPECT_EQ(ParsePortOptionAt(args, 2, o), 1u);
    const std::vector<std::string> last = {"--device"};
    // With nothing after it, the option has no value to take; an empty word is refused in the same
    // way below.
    EXPECT_THROW(ParsePortOptionAt(last, 0, o), std::invalid_argument);
    const std::vector<std::string> empty = {"--device", ""};
    EXPECT_THROW(ParsePortOptionAt(empty, 0, o), std::invalid_argument);
    const std::vector<std::string> other = {"read"};
    EXPECT_EQ(ParsePortOptionAt(other, 0, o), 0u);

    ManualClock clock;
    // The chosen device is the simulated cart's own path, so the port lists it and opens it as
    // usual.
    PortBundle chosen = MakePort(o, clock);
    EXPECT_EQ(chosen.port->ListInterfacePaths(), std::vector<std::string>{SimPort::InterfacePath()});
    const PipeHandle in = chosen.port->Open(SimPort::InterfacePath() + std::string(kPipeInSuffix));
    EXPECT_NE(in, kInvalidPipe);
    chosen.port->Close(in);

    // A second --device adds a cart; alone, the other path is a cart not attached.
    o.device.reset();
    // The earlier choice was cleared first, so "other" is now the sole device, and the simulated
    // cart does not have that path.
    EXPECT_EQ(ParsePortOptionAt(args, 3, o), 1u);
    EXPECT_EQ(o.device, "other");
    PortBundle elsewhere = MakePort(o, clock);
    EXPECT_TRUE(elsewhere.port->ListInterfacePaths().empty());
    // Not even the fallback path, which a real port takes for the first cart present.
    EXPECT_EQ(elsewhere.port->Open(std::string(FallbackDevicePath) + std::string(kPipeInSuffix)), kInvalidPipe);
    EXPECT_EQ(elsewhere.port->LastOpenError(), PortError::NotFound);
    // The cart itself counts no open pipe, so the refused open did not leave one behind on it.
    EXPECT_EQ(elsewhere.cart->OpenPipeCount(kPipeInSuffix), 0);
}

TEST(PortOptions, SimulatorOptionsWithoutSimulateAreRefused)
{
    for (const std::string arg : {"--sim-fault=absent", "--trace=/tmp/x", "--sim-erase-time=1", "--sim-timing=fullspeed"}) {
        // Parsing alone accepts the option, because --simulate may still follow, as it does in the
        // second check. Only CheckPortOptions, called on the finished options, can tell that it is
        // missing.
        const PortOptions o = Parse({arg});
        EXPECT_THROW(CheckPortOptions(o), std::invalid_argument) << arg;
        EXPECT_NO_THROW(CheckPortOptions(Parse({arg, "--simulate"}))) << arg;
    }
}

}  // namespace
}  // namespace zr
