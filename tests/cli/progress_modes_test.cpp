#include "cli/terminal/progress_modes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace zr {
namespace {

using namespace std::chrono_literals;

// A reporter on a clock of the test's own, and what it wrote.
struct Rig {
    explicit Rig(ProgressMode mode, bool terminal = false, bool verbose = false)
        : reporter({&err, &clock, mode, terminal, verbose, {}, "read"})
    {
    }
    // A transfer of total bytes, one 2048-byte block per step of the clock.
    void Transfer(std::int64_t total, Clock::Duration perBlock, Phase phase = Phase::Transfer)
    {
        for (std::int64_t done = 0; done < total; done += 2048) {
            reporter.OnProgress(phase, done, total);
            clock.Advance(perBlock);
        }
    }
    std::ostringstream err;
    ManualClock clock;
    ProgressReporter reporter;
};

TEST(ProgressReporter, OffATerminalAlwaysPrintsAPlainLineEveryIntervalAndOneAtTheEnd)
{
    Rig rig(ProgressMode::Always);
    // 64 blocks, 100 ms each: 6.4 s, so lines at 2, 4 and 6 s, then the end.
    rig.Transfer(64 * 2048, 100ms);
    rig.reporter.EndPhase(true);
    const auto lines = test::SplitLines(rig.err.str());
    ASSERT_EQ(lines.size(), 4u) << rig.err.str();
    EXPECT_EQ(lines[0], "read:  31%  40960 / 131072 bytes  20.0 KiB/s  4.4 s left");
    for (const auto& line : lines)
        EXPECT_EQ(line.find('\r'), std::string::npos) << "a terminal's control code off a terminal: " << line;
    EXPECT_EQ(lines.back(), "read: 131072 bytes in 6.4 s, 20.0 KiB/s");
}

TEST(ProgressReporter, OffATerminalAutoAndNeverPrintNothingAndOnOneNeverDrawsNoBar)
{
    for (const auto& [mode, terminal] : std::vector<std::pair<ProgressMode, bool>>{
             {ProgressMode::Auto, false}, {ProgressMode::Never, false}, {ProgressMode::Never, true}}) {
        Rig rig(mode, terminal);
        rig.Transfer(64 * 2048, 100ms);
        rig.reporter.OnProgress(Phase::EraseWait, 1, 41);
        rig.reporter.EndPhase(true);
        EXPECT_EQ(rig.err.str(), "") << static_cast<int>(mode) << " " << terminal;
    }
    // On a terminal auto and always draw the bar in place.
    for (const auto mode : {ProgressMode::Auto, ProgressMode::Always}) {
        Rig rig(mode, true);
        rig.Transfer(4 * 2048, 100ms);
        EXPECT_EQ(rig.err.str().substr(0, 6), "\r  0% ");
    }
}

TEST(ProgressReporter, JsonGivesOneObjectPerLineForEachPhaseEndingWithTheWholeCount)
{
    Rig rig(ProgressMode::Json);
    rig.Transfer(16 * 2048, 50ms);  // the rate is due after 50 ms, drawn every 100 ms
    rig.reporter.EndPhase(true);
    rig.Transfer(16 * 2048, 50ms, Phase::Verify);
    rig.reporter.EndPhase(false);  // a verify that stopped at a difference
    rig.reporter.OnProgress(Phase::EraseWait, 1, 41);
    rig.reporter.OnProgress(Phase::BlankCheck, 42, 0);
    rig.reporter.EndPhase(true);

    std::vector<nlohmann::json> objects;
    for (const auto& line : test::SplitLines(rig.err.str()))
        objects.push_back(nlohmann::json::parse(line));  // throws on a line that is not one object
    ASSERT_GE(objects.size(), 6u);
    const auto& first = objects.front();
    EXPECT_EQ(first["phase"], "read");
    EXPECT_EQ(first["bytes"], 0);
    EXPECT_EQ(first["total"], 32768);
    EXPECT_TRUE(first["rate"].is_null());
    EXPECT_TRUE(first["eta"].is_null());

    const auto ended = [&](const std::string& phase) {
        for (const auto& o : objects)
            if (o["phase"] == phase && o["ended"] == true)
                return o;
        ADD_FAILURE() << "no end of " << phase;
        return nlohmann::json();
    };
    const auto read = ended("read");
    EXPECT_EQ(read["bytes"], 32768);
    EXPECT_DOUBLE_EQ(read["rate"].get<double>(), 32768 / 0.8);
    EXPECT_DOUBLE_EQ(read["eta"].get<double>(), 0.0);
    // A verify measures its rate from its own start, not the read's.
    const auto verify = ended("verify");
    EXPECT_EQ(verify["bytes"], 15 * 2048);
    EXPECT_DOUBLE_EQ(verify["elapsed"].get<double>(), 0.8);
    EXPECT_EQ(ended("erase")["seconds"], 1);
    EXPECT_EQ(ended("erase")["total"], 41);
    EXPECT_TRUE(ended("blank-check")["total"].is_null());

    // In between, each object tells the bytes so far and what is left.
    for (const auto& o : objects) {
        if (o["phase"] == "read" && !o["rate"].is_null() && o["ended"] == false) {
            EXPECT_NEAR(o["eta"].get<double>(),
                        (32768.0 - o["bytes"].get<double>()) / o["rate"].get<double>(), 1e-9);
        }
    }
}

TEST(ProgressReporter, VerboseEndsEachPhaseWithItsTimeAndRate)
{
    Rig rig(ProgressMode::Auto, false, true);
    rig.Transfer(8 * 2048, 250ms);
    rig.reporter.EndPhase(true);
    rig.reporter.OnProgress(Phase::EraseWait, 2, 2);
    rig.reporter.EndPhase(true);
    EXPECT_EQ(rig.err.str(), "read: 16384 bytes in 2.0 s, 8.0 KiB/s\nerase: 2 s waited in 0.0 s\n");
}

}  // namespace
}  // namespace zr
