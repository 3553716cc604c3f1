/*
 * Feeds CliSizeText the values a user may put after --size and checks the text it returns or the
 * message it throws. Texts with a unit come back as a plain decimal byte count, while the size
 * box's own forms pass through untouched, so even -5 is not refused at this stage. The last test
 * goes through ParseCliArgs, where a refusal must surface as CliUsageError.
 */
#include "cli/size_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_args.h"

namespace zr {
namespace {

TEST(CliSizeText, UnitsBecomeBytesAndTheSizeBoxFormsGoOnAsGiven)
{
    struct Case {
        std::string given, expected;
    };
    // Units are powers of 1024 and the bit forms divide by 8: 64Mbit is 64 * 1048576 / 8 =
    // 8388608, and 3Kbit is 3072 / 8 = 384.
    const std::vector<Case> cases = {
        {"8M", "8388608"},       {"8MiB", "8388608"},  {"8m", "8388608"},     {"512K", "524288"},
        {"512kib", "524288"},    {"64Mbit", "8388608"}, {"16Kbit", "2048"},    {" 2M", "2097152"},
        {"0M", "0"},             {"2047M", "2146435072"}, {"3Kbit", "384"},  {"1023Mbit", "134086656"},
        // The size box's own forms are its to judge, unchanged.
        {"0x800000", "0x800000"}, {"$0800", "$0800"},   {"4096", "4096"},      {" 12", " 12"},
        {"-5", "-5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CliSizeText(c.given), c.expected) << c.given;
}

TEST(CliSizeText, OtherTextsAreRefusedNamingTheForms)
{
    struct Case {
        std::string given, mentions;
    };
    // 2048M is exactly 2 GiB and already refused, while 2047M above still passes. The twenty-digit
    // K count does not fit 64 bits, so it must be caught as too large and not wrap to a small
    // number.
    const std::vector<Case> cases = {
        {"abc", "'abc' is not a valid integer value; --size takes bytes"},
        {"8MB", "512K, 8M, 8MiB, 64Mbit"},
        {"8 M", "64Mbit"},
        {"M", "64Mbit"},
        {"1.5M", "64Mbit"},
        {"-8M", "64Mbit"},
        {"0x10M", "64Mbit"},
        {"8G", "64Mbit"},
        {"", "--size takes"},
        {"2048M", "more than 2 GiB"},
        {"99999999999999999999K", "more than 2 GiB"},
        {"1Kbit1", "64Mbit"},
    };
    for (const auto& c : cases) {
        try {
            CliSizeText(c.given);
            ADD_FAILURE() << "accepted: " << c.given;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.given << " -> " << e.what();
        }
    }
}

TEST(CliSizeText, ReadTakesTheFormsAndKeepsRefusingNegativeSizes)
{
    const std::vector<std::string> read8m = {"read", "rom", "--size", "8MiB"};
    EXPECT_EQ(ParseCliArgs(read8m).sizeText, "8388608");
    const std::vector<std::string> readBad = {"read", "rom", "--size=8MB"};
    EXPECT_THROW(ParseCliArgs(readBad), CliUsageError);
    const std::vector<std::string> readNegative = {"read", "rom", "--size=-2K"};
    EXPECT_THROW(ParseCliArgs(readNegative), CliUsageError);
}

}  // namespace
}  // namespace zr
