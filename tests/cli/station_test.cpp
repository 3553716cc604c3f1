// The station (--wait) in process: what it refuses, its bell, and a Ctrl-C
// that cancels a cart's run. Its plug cycles run as the real process, in
// station_process_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "setup/make_port.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "support/forwarding_port.h"

namespace zr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A usage error changes nothing: no cart is waited for, nothing is printed on stdout.
TEST(StationArguments, WhatDoesNotGoWithWaitIsAUsageError)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--simulate", "list", "--wait"}, "option --wait does not apply to list"},
        {{"--simulate", "--wait=2", "doctor"}, "option --wait does not apply to doctor"},
        {{"--wait", "identify", "x.zr"}, "option --wait does not apply to identify"},
        {{"--simulate", "--wait=0", "detect"}, "--wait takes a number of carts (1 or more), not '0'"},
        {{"--simulate", "--wait=two", "detect"}, "not 'two'"},
        {{"--simulate", "--wait=-1", "detect"}, "not '-1'"},
        {{"--simulate", "--wait=3x", "detect"}, "not '3x'"},
        {{"--simulate", "--wait", "--wait=2", "detect"}, "--wait"},
        {{"--simulate", "--wait", "read", "rom", "--force"}, "--force does not go with --wait"},
        {{"--simulate", "--wait", "--all", "detect"}, "--all does not go with --wait"},
    };
    ManualClock clock;
    for (const auto& c : cases) {
        const test::CliRun run = test::RunCaught(c.args, clock, false, nullptr);
        EXPECT_EQ(run.status, 2) << c.args.back() << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.args.back();
        EXPECT_EQ(run.out, "") << c.args.back();
    }
}

// Sets the cancel flag, as Ctrl-C does, at the n-th transfer.
class CancellingPort final : public test::ForwardingPort {
public:
    CancellingPort(std::unique_ptr<UsbPort> inner, volatile std::sig_atomic_t* cancel, int at)
        : ForwardingPort(std::move(inner)), cancel_(cancel), at_(at)
    {
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        if (++reads_ == at_)
            *cancel_ = 1;
        return Inner().Read(pipe, dst, n);
    }

private:
    volatile std::sig_atomic_t* cancel_;
    int at_;
    int reads_ = 0;
};

struct StationInProcess : ::testing::Test {
    test::CliRun Run(const std::vector<std::string>& args, bool terminal, int cancelAtRead = 0)
    {
        return test::RunCaught(args, clock, terminal, [&](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            if (cancelAtRead)
                io.makePort = [this, cancelAtRead](const PortOptions& options, Clock& portClock) {
                    PortBundle bundle = MakePort(options, portClock);
                    bundle.port = std::make_unique<CancellingPort>(std::move(bundle.port), &cancel, cancelAtRead);
                    return bundle;
                };
        });
    }
    test::TempFolder folder;
    ManualClock clock;
    volatile std::sig_atomic_t cancel = 0;
};

// The result line, with a bell only when stderr is a terminal; a cart
// plugged in already is the first one.
TEST_F(StationInProcess, TheResultRingsTheBellOnATerminalOnly)
{
    for (const bool terminal : {false, true}) {
        const test::CliRun run = Run({"--simulate", "--wait=1", "detect"}, terminal);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr(terminal ? "zrcart: cart 1: done\a\n" : "zrcart: cart 1: done\n"));
        EXPECT_EQ(run.err.find('\a') != std::string::npos, terminal) << run.err;
        EXPECT_THAT(run.err, HasSubstr("zrcart: 1 cart: 1 done, 0 not done\n"));
        EXPECT_EQ(run.out, "ZR USB FLASH Cart is present!\n\n");
    }
    // -q keeps the result and the summary, not the waiting.
    const test::CliRun quiet = Run({"--simulate", "--wait=1", "-q", "detect"}, false);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_THAT(quiet.err, HasSubstr("zrcart: cart 1: done\n"));
    EXPECT_THAT(quiet.err, HasSubstr("zrcart: 1 cart: 1 done"));
    EXPECT_THAT(quiet.err, Not(HasSubstr("waiting")));
}

// A Ctrl-C that cancels a cart's run ends the station there: no wait for its
// unplug, the part file kept, the summary, exit 1.
TEST_F(StationInProcess, ACartCancelledByCtrlCEndsTheStation)
{
    const test::CliRun run =
        Run({"--simulate", "--wait", "read", "rom", "--size", "65536", "-o", "x.zr"}, false, /*cancelAtRead=*/6);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("zrcart: cart 1: cancelled"));
    EXPECT_THAT(run.err, HasSubstr("zrcart: 1 cart: 0 done, 1 not done\n  1  cancelled  "));
    EXPECT_THAT(run.err, Not(HasSubstr("unplug the cart")));
    EXPECT_TRUE(std::filesystem::exists(folder / "x.zr.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "x.zr"));
}

}  // namespace
}  // namespace zr
