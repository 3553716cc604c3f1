/*
 * Checks the text DurationText makes of a time span, and that LongTimeText returns something.
 */
#include "core/time_text.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, SecondsWithATenthThenMinutes)
{
    // Tenths are cut, not rounded: 59999 ms stays 59.9 s and never shows 60.0 s before the minutes
    // form begins. A negative span reads as zero.
    const struct {
        std::chrono::milliseconds d;
        const char* text;
    } cases[] = {
        {0ms, "0.0 s"},      {99ms, "0.0 s"},           {12345ms, "12.3 s"},         {59999ms, "59.9 s"},
        {60s, "1 min 00 s"}, {65s, "1 min 05 s"},       {3600s + 7s, "60 min 07 s"}, {-5s, "0.0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.d), c.text) << c.d.count();
}

TEST(LongTimeText, IsNotEmpty)
{
    EXPECT_FALSE(LongTimeText().empty());
}

}  // namespace
}  // namespace zr
