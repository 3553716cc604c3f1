#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_args.h"

namespace zr {
namespace {

// The size rules themselves are held in tests/ops/dump_size_test.cpp; here,
// that read's --size goes through them and a refusal is a usage error.
TEST(SizeOption, ReadTakesTheFormsAndRefusesWhatReadWould)
{
    const std::vector<std::string> read8m = {"read", "rom", "--size", "8MiB"};
    EXPECT_EQ(ParseCliArgs(read8m).sizeText, "8388608");
    const std::vector<std::string> readAuto = {"read", "sram", "--size=auto"};
    EXPECT_EQ(ParseCliArgs(readAuto).sizeText, "32768");
    EXPECT_TRUE(ParseCliArgs(readAuto).sizeAuto);
    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"read", "rom", "--size=8MB"},
             {"read", "rom", "--size=-2K"},
             {"read", "rom", "--size", "50"},
             {"--simulate=x", "read", "sram", "--size=2147481601"},
         })
        EXPECT_THROW(ParseCliArgs(refused), CliUsageError) << refused.back();
}

}  // namespace
}  // namespace zr
