#include "core/file_name.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(TitleFileName, KeepsPrintableTitlesAndNeutralisesSeparatorsAndControls)
{
    using namespace std::string_literals;
    const struct {
        std::string title;
        const char* extension;
        std::string name;
    } cases[] = {
        {"ZR DEMO CART", ".zr", "ZR DEMO CART.zr"},
        {"Empty", ".ram", "Empty.ram"},
        {"../../etc/passwd", ".zr", ".._.._etc_passwd.zr"},
        {"C:\\WINDOWS\\x", ".zr", "C:_WINDOWS_x.zr"},
        {"XY\0ZW"s, ".zr", "XY_ZW.zr"},
        {"A\tB\x1F\x7F", ".zr", "A_B__.zr"},
        {"Caf\xE9", ".zr", "Caf\xC3\xA9.zr"},
        // Latin-1's C1 controls (0x9B is a terminal's CSI) are controls too; 0xA0 on is text.
        {"\xFF\x80", ".ram", "\xC3\xBF_.ram"},
        {"A\x9B" "2J\x9F\xA0", ".zr", "A_2J_\xC2\xA0.zr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFileName(c.title, c.extension), c.name) << c.title;
}

TEST(Latin1ToUtf8, MapsEveryByteToItsCodePoint)
{
    std::string all;
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    const std::string utf8 = Latin1ToUtf8(all);
    EXPECT_EQ(utf8.size(), 127u + 2u * 128u);
    EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127));
    EXPECT_EQ(utf8.substr(utf8.size() - 2), "\xC3\xBF");
    EXPECT_EQ(Latin1ToUtf8(std::string(1, '\0')), std::string(1, '\0'));
}

}  // namespace
}  // namespace zr
