#include "cli/terminal/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zr {
namespace {

using namespace std::chrono_literals;

TEST(TransferProgressText, PercentBytesRateAndTimeLeft)
{
    // 1 MiB of 4 MiB in 8 s: 128 KiB/s, 3 MiB left takes 24 s.
    EXPECT_EQ(TransferProgressText(1 << 20, 4 << 20, 8s), " 25%  1048576 / 4194304 bytes  128.0 KiB/s  24.0 s left");
    // Too early for a rate: no division by a zero time, no made-up figure.
    EXPECT_EQ(TransferProgressText(0, 8192, 0s), "  0%  0 / 8192 bytes  -- KiB/s  -- left");
    EXPECT_EQ(TransferProgressText(4096, 8192, 0s), " 50%  4096 / 8192 bytes  -- KiB/s  -- left");
    // Sizes beyond 32 bits and past the end do not overflow or go negative.
    EXPECT_EQ(TransferProgressText(8192, 6144, 1s), "133%  8192 / 6144 bytes  8.0 KiB/s  0.0 s left");
    EXPECT_EQ(TransferProgressText(3'000'000'000LL, 6'000'000'000LL, 100s).substr(0, 5), " 50% ");
}

TEST(ProgressLine, RedrawsAtMostEveryIntervalAndClearsBeforeOtherOutput)
{
    std::ostringstream err;
    ManualClock clock;
    ProgressLine line(err, clock, true);

    line.Transfer(0, 8192);
    const std::string first = err.str();
    EXPECT_EQ(first, "\r  0%  0 / 8192 bytes  -- KiB/s  -- left");

    clock.Advance(ProgressLine::kRedrawInterval - 1ms);
    line.Transfer(2048, 8192);
    EXPECT_EQ(err.str(), first) << "redrawn before it was due";

    clock.Advance(1ms);
    line.Transfer(4096, 8192);
    EXPECT_NE(err.str().find("\r 50%  4096 / 8192 bytes"), std::string::npos) << err.str();

    err.str("");
    line.Show("ab");  // shorter than the line before: the rest is blanked
    EXPECT_EQ(err.str().substr(0, 3), "\rab");
    EXPECT_EQ(err.str().back(), 'b');
    EXPECT_NE(err.str().find("  "), std::string::npos);

    err.str("");
    line.Clear();
    EXPECT_EQ(err.str(), "\r  \r");
    err.str("");
    line.Clear();  // nothing shown, nothing to blank
    EXPECT_EQ(err.str(), "");
}

// A line as wide as the terminal wraps, and every redraw would leave a line behind.
TEST(ProgressLine, IsCutToTheTerminalWidth)
{
    std::ostringstream err;
    ManualClock clock;
    int columns = 20;
    ProgressLine line(err, clock, true, [&columns] { return columns; });
    line.Transfer(0, 8192);
    EXPECT_EQ(err.str(), "\r  0%  0 / 8192 byte");

    err.str("");
    columns = 0;  // unknown: shown whole
    line.Show("waiting for the erase to finish (41 s)");
    EXPECT_EQ(err.str(), "\rwaiting for the erase to finish (41 s)");
}

TEST(ProgressLine, DisabledWritesNothing)
{
    std::ostringstream err;
    ManualClock clock;
    ProgressLine line(err, clock, false);
    line.Transfer(0, 8192);
    line.Show("erasing");
    line.Clear();
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace zr
