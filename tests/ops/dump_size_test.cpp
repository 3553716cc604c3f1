#include "ops/dump_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_to_int.h"

namespace zr {
namespace {

// Each --size text for each memory: what Read is then given, or the usage error.
struct ArgumentCase {
    MemoryKind memory;
    std::string given;
    std::string sizeText;  // "" when refused
    std::string error;     // a part of the usage error; "" when accepted
    bool wholeMemory = false;
};

TEST(DumpSizeArgument, AcceptedOrRefusedPerMemory)
{
    const MemoryKind rom = MemoryKind::Rom, sram = MemoryKind::Sram;
    const std::vector<ArgumentCase> cases = {
        // Units become their bytes.
        {rom, "8M", "8388608", ""},          {rom, "8MiB", "8388608", ""},     {rom, "8m", "8388608", ""},
        {rom, "512K", "524288", ""},         {sram, "512kib", "524288", ""},   {rom, "64Mbit", "8388608", ""},
        {sram, "16Kbit", "2048", ""},        {rom, " 2M", "2097152", ""},      {rom, "0M", "0", ""},
        {rom, "2047M", "2146435072", ""},    {sram, "3Kbit", "384", ""},       {rom, "1023Mbit", "134086656", ""},
        {rom, "1Kbit", "128", ""},
        // The size box's own forms go on as written, for Read to read.
        {rom, "0x800000", "0x800000", ""},   {sram, "$0800", "$0800", ""},     {rom, "4096", "4096", ""},
        {sram, " 120", " 120", ""},          {rom, "0", "0", ""},              {rom, "100", "100", ""},
        {rom, "2147481600", "2147481600", ""},
        // The whole memory, each its own.
        {rom, "auto", "8388608", "", true},  {sram, "auto", "32768", "", true},
        // No form.
        {rom, "abc", "", "'abc' is not a valid integer value; --size takes bytes"},
        {rom, "8MB", "", "512K, 8M, 8MiB, 64Mbit"}, {sram, "8 M", "", "64Mbit"}, {rom, "M", "", "64Mbit"},
        {rom, "1.5M", "", "64Mbit"},         {rom, "-8M", "", "64Mbit"},       {rom, "0x10M", "", "64Mbit"},
        {rom, "8G", "", "64Mbit"},           {rom, "", "", "--size takes"},    {rom, "1Kbit1", "", "64Mbit"},
        {sram, "Auto", "", "--size takes"},
        {rom, "2048M", "", "more than 2 GiB"}, {rom, "99999999999999999999K", "", "more than 2 GiB"},
        // Beyond what Read takes: refused here, before anything is made.
        {rom, "-5", "", "--size -5 is negative; give 0 or a size of at least 100 bytes"},
        {sram, "-$800", "", "--size -$800 is negative"},
        {rom, "50", "", "--size 50 is too small; give 0 or a size of at least 100 bytes"},
        {sram, "1", "", "--size 1 is too small"},
        {rom, "99", "", "--size 99 is too small"},
        {rom, "$63", "", "--size $63 is too small"},
        {rom, "2147481601", "", "--size 2147481601 is too large; the largest is 2147481600 bytes"},
        {sram, "0x7FFFFFFF", "", "--size 0x7FFFFFFF is too large"},
        {rom, "2097151K", "", "--size 2097151K is too large"},
        // 32-bit hexadecimal reads as signed, but what was written is a size past the largest.
        {rom, "0x80000000", "", "--size 0x80000000 is too large; the largest is 2147481600 bytes"},
        {sram, "0xFFFFFFFF", "", "--size 0xFFFFFFFF is too large; the largest is 2147481600 bytes"},
        {rom, "$FFFFFFFF", "", "--size $FFFFFFFF is too large"},
        {rom, " +0x80000000", "", "--size  +0x80000000 is too large"},
        {rom, "-0x10", "", "--size -0x10 is negative"},
    };
    for (const auto& c : cases) {
        const DumpSizeArgument got = ParseDumpSizeArgument(c.given, c.memory);
        const std::string label = c.given + (c.memory == MemoryKind::Rom ? " (rom)" : " (sram)");
        if (c.error.empty()) {
            EXPECT_EQ(got.error, "") << label;
            EXPECT_EQ(got.sizeText, c.sizeText) << label;
            EXPECT_EQ(got.wholeMemory, c.wholeMemory) << label;
        } else {
            EXPECT_NE(got.error.find(c.error), std::string::npos) << label << " -> '" << got.error << "'";
        }
    }
}

// Every size the command line lets through is one that Read takes too.
TEST(DumpSizeArgument, WhatPassesReadsWithoutError)
{
    for (const char* given : {"0", "100", "8M", "auto", "2147481600", "0x800000", " 12345", "3Kbit"}) {
        const DumpSizeArgument checked = ParseDumpSizeArgument(given, MemoryKind::Sram);
        ASSERT_EQ(checked.error, "") << given;
        EXPECT_EQ(SizeBoxDumpSize(checked.sizeText).error, "") << given;
    }
}

TEST(SizeBoxDumpSize, TheWindowsRules)
{
    struct Case {
        std::string text;
        std::int32_t bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"8192", 8192, ""},
        {"  $10", 16, "Error: dump size 16 is too small; give 0 or at least 100 bytes"},
        {"0", 0, ""},
        {"-5", -5, ""},  // reads nothing, as 0 does
        {"100", 100, ""},
        {"99", 99, "Error: dump size 99 is too small; give 0 or at least 100 bytes"},
        {"2147481600", 2147481600, ""},
        {"2147481601", 2147481601, "Error: dump size 2147481601 is too large; the largest is 2147481600 bytes"},
        {"0x7FFFFFFF", 2147483647, "Error: dump size 2147483647 is too large; the largest is 2147481600 bytes"},
    };
    for (const auto& c : cases) {
        const DumpSize got = SizeBoxDumpSize(c.text);
        EXPECT_EQ(got.bytes, c.bytes) << c.text;
        EXPECT_EQ(got.error, c.error) << c.text;
    }
    // The window's exception box says it; units are the command line's.
    EXPECT_THROW(SizeBoxDumpSize("8M"), ConversionError);
    EXPECT_THROW(SizeBoxDumpSize(""), ConversionError);
}

}  // namespace
}  // namespace zr
