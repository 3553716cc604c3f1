// "zrcart doctor" on the simulated cart and on ports that refuse the cart:
// each failing step gives its own ✗ line with a fix, the steps after it are
// not taken, and the exit status is 0 only where a Detect finds the cart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/doctor.h"
#include "cli/run_cli.h"
#include "core/clock.h"
#include "support/refusing_port.h"

namespace zr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kPass = "\u2713 ";
const std::string kFail = "\u2717 ";
const std::string kSeen = "zrcart doctor: the cart is seen; detect, read, write and erase can reach it";
const std::string kNotSeen =
    "zrcart doctor: the cart is not seen; fix the first \u2717 above, then run zrcart doctor again";

// The status starts at -1, which is neither of the exit codes the tests expect, so an unfilled run
// cannot look like a result.
struct DoctorRun {
    int status = -1;
    std::string out, err;
};

class DoctorTest : public ::testing::Test {
protected:
    // Runs one command line inside the test process. The arguments begin after the program name,
    // and both output streams are strings, so the tests can compare the report and the errors
    // separately.
    DoctorRun Zrcart(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        CliIo io{out, err, clock, false, nullptr, folder.Path(), makePort};
        DoctorRun run;
        run.status = RunCli(args, io);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    ManualClock clock;
    test::TempFolder folder;
    // Empty unless a test assigns it before calling Zrcart. The tests with --simulate leave it
    // empty, and the refused-pipe test sets it to supply its own port.
    std::function<PortBundle(const PortOptions&, Clock&)> makePort;
};

// The lines of a report that failed: every line before the ✗ passed, the ✗
// has its fix below it, and nothing but the verdict follows.
void CheckStopsAtFailure(const std::vector<std::string>& lines, const std::string& failing, const std::string& fix)
{
    // Must come before the subtraction below: the size is unsigned, so fewer than three lines
    // would wrap to a huge index. An ASSERT returns from this helper only, not from the test that
    // called it.
    ASSERT_GE(lines.size(), 3u);
    const std::size_t at = lines.size() - 3;
    for (std::size_t i = 0; i < at; ++i)
        EXPECT_THAT(lines[i], StartsWith(kPass)) << i;
    EXPECT_THAT(lines[at], StartsWith(kFail + failing));
    EXPECT_THAT(lines[at + 1], StartsWith("  fix: "));
    EXPECT_THAT(lines[at + 1], HasSubstr(fix));
    EXPECT_EQ(lines[at + 2], kNotSeen);
}

TEST_F(DoctorTest, EachFaultOfTheSimulatedCartGivesItsStep)
{
    struct Case {
        std::string fault;
        std::string failing;  // the ✗ line's start; "" when every step passes
        std::string fix;      // a part of its fix
    };
    // The faults are ordered roughly by how far the doctor gets. A fault of the form name@n
    // strikes at the n-th transfer, so a step that adds or drops a transfer shifts which check
    // these cases hit.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"absent", "the simulated cart is unplugged", "--sim-fault"},
        {"pipe-in-only", "the pipe \\PIPE01 (host to cart) does not open", "is it a ZR USB FLASH Cart?"},
        {"echo-corrupt", "the echo test fails: the cart sent back other bytes (the first at byte", "replug"},
        // The 4th transfer is the echo's read, the 8th the title's block.
        {"unplug@4", "the echo test fails: the cart sent 0 of 64 bytes back (the device was disconnected)", "replug"},
        {"stall@8", "the title does not read", "replug"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--simulate", "doctor"};
        if (!c.fault.empty())
            args.push_back("--sim-fault=" + c.fault);
        const DoctorRun run = Zrcart(args);
        // The trace also labels failures raised inside CheckStopsAtFailure, which does not know
        // which fault it is looking at.
        SCOPED_TRACE(c.fault + "\n" + run.out);
        EXPECT_EQ(run.err, "");
        const auto lines = test::SplitLines(run.out);
        if (c.failing.empty()) {
            EXPECT_EQ(run.status, 0);
            // The whole report is compared, five passes and the verdict, so an added, missing or
            // reordered step fails here.
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 kPass + "a ZR USB FLASH Cart (USB 03eb:0004) is attached at "
                                         "\\\\?\\usb#vid_03eb&pid_0004#sim-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                                 kPass + "the simulated cart needs no device node, udev rule or driver",
                                 kPass + "both pipes open: \\PIPE00 (cart to host) and \\PIPE01 (host to cart)",
                                 kPass + "the echo test passes: 64 bytes came back as sent",
                                 kPass + "the title reads: ZR DEMO CART", kSeen}));
        } else {
            EXPECT_EQ(run.status, 1);
            // An absent cart gives two crosses: one that no cart is attached, then the reason with
            // its fix. CheckStopsAtFailure wants passes before the last cross, so the first line
            // is checked here and only the other three are handed on.
            if (c.fault == "absent") {
                // The platform's reason stands in place of the general advice.
                ASSERT_EQ(lines.size(), 4u);
                EXPECT_EQ(lines[0], kFail + "no ZR USB FLASH Cart (USB 03eb:0004) is attached");
                CheckStopsAtFailure({lines.begin() + 1, lines.end()}, c.failing, c.fix);
            } else {
                CheckStopsAtFailure(lines, c.failing, c.fix);
            }
        }
    }
}

// The doctor's verdict is a Detect's: never "seen" where a Detect fails.
TEST_F(DoctorTest, ExitsZeroOnlyWhereDetectFindsTheCart)
{
    for (const std::string fault : {"", "absent", "pipe-in-only", "echo-corrupt", "unplug@2", "unplug@4", "stall@2",
                                    "stall@4", "short@4", "short@8"}) {
        std::vector<std::string> tail;
        if (!fault.empty())
            tail.push_back("--sim-fault=" + fault);
        // Builds both command lines from the same tail, so the doctor and the detect differ in
        // nothing but the command word.
        auto with = [&](std::string command) {
            std::vector<std::string> args = {"--simulate", command};
            args.insert(args.end(), tail.begin(), tail.end());
            return Zrcart(args);
        };
        const DoctorRun doctor = with("doctor");
        const DoctorRun detect = with("detect");
        // The two checks leave one combination open: the doctor may fail where a detect succeeds,
        // but not the other way round. The second check also requires exactly 1, not just a
        // nonzero status.
        if (doctor.status == 0) {
            EXPECT_EQ(detect.status, 0) << fault << "\n" << doctor.out;
        }
        if (detect.status != 0) {
            EXPECT_EQ(doctor.status, 1) << fault << "\n" << doctor.out;
        }
    }
}

// A cart that is listed but refused: the reason and this platform's cure.
TEST_F(DoctorTest, PipesThatAreRefusedNameTheCure)
{
    struct Case {
        PortError why;
        std::string reason;
        std::string fix;
    };
    // The permission cure is taken from UdevAccessCure itself, so the case follows its wording on
    // the platform the test is built for.
    const std::vector<Case> cases = {
        {PortError::PermissionDenied, "permission denied", UdevAccessCure()},
        {PortError::Busy, "the device is in use by another program", "close it"},
        {PortError::NotFound, "no such device", "is it a ZR USB FLASH Cart?"},
        {PortError::Other, "input/output error", "replug the cart"},
    };
    for (const auto& c : cases) {
        // Captures c by reference, which holds because the run below happens in the same iteration
        // and the next iteration assigns a new function.
        makePort = [&c](const PortOptions&, Clock&) {
            PortBundle bundle;
            bundle.port = std::make_unique<test::RefusingPort>(c.why);
            return bundle;
        };
        const DoctorRun run = Zrcart({"doctor"});
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, 1);
        const auto lines = test::SplitLines(run.out);
        CheckStopsAtFailure(lines, "the cart's pipes do not open (" + c.reason + ")", c.fix);
        // A refused cart is still listed, so the attached line passes and the failure belongs to
        // opening the pipes.
        EXPECT_EQ(lines.front(), kPass + "a ZR USB FLASH Cart (USB 03eb:0004) is attached at "
                                         "\\\\?\\usb#vid_03eb&pid_0004#5&1&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    }
}

TEST(DoctorArgs, TakesNoArgumentsAndNoJson)
{
    // One list for each kind of extra argument: a plain word, a flag, and an option with a value.
    // Each has a second element, which the failure message below prints.
    for (const auto& args : std::vector<std::vector<std::string>>{{"doctor", "rom"}, {"doctor", "--json"},
                                                                  {"doctor", "--size", "8192"}}) {
        std::ostringstream out, err;
        ManualClock clock;
        CliIo io{out, err, clock};
        // A usage error has its own exit code, so a wrong command line is not mistaken for a
        // failed check, and no part of a report may reach the output.
        EXPECT_EQ(RunCli(args, io), kExitUsage) << args[1];
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace zr
