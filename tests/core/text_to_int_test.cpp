/*
 * Checks the number forms TextToInt reads into a signed 32-bit value and the ConversionError it
 * throws for others. Leading spaces, one sign and the prefixes $ and 0x are taken, but nothing may
 * follow the digits.
 */
#include "core/text_to_int.h"

#include <gtest/gtest.h>

#include <string>

namespace zr {
namespace {

TEST(TextToInt, AcceptsDecimalAndHexadecimal)
{
    // Hex may fill all 32 bits and wraps to negative, so $FFFFFFFF is -1, while decimal stops at
    // 2147483647. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a
    // 32-bit int.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"2048", 2048},
        {"  4194304", 4194304},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FF", 255},
        {"$ff", 255},
        {"0x1f", 31},
        {"0X1F", 31},
        {"$800000", 0x800000},
        {"-$10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

TEST(TextToInt, RejectsEverythingElseWithTheTextInTheMessage)
{
    // A sign must stand before the prefix and directly against what follows, a tab is no leading
    // space, and a full-width 8 is no digit.
    for (const char* text : {"", " ", "-", "+", "$", "0x", "12a", "42 ", "1.5", "1,000", "2147483648",
                             "-2147483649", "$100000000", "99999999999999999999", "- 5", "$-5", "0x$5", "\t5",
                             "$G", "abc", "８"}) {
        try {
            TextToInt(text);
            ADD_FAILURE() << "'" << text << "' was accepted";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

}  // namespace
}  // namespace zr
