/*
 * Checks how a cart's title, taken as Latin-1 bytes, becomes a UTF-8 file name with an extension.
 * One table holds names that are the same on every system, a second holds those that differ on
 * Windows, and the last test covers the byte conversion by itself.
 */
#include "core/file_name.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(TitleFileName, KeepsPrintableTitlesAndNeutralisesSeparatorsAndControls)
{
    using namespace std::string_literals;
    // The title is a std::string because one row has a zero byte inside it; a plain C string would
    // end at "XY".
    const struct {
        std::string title;
        const char* extension;
        std::string name;
    } cases[] = {
        {"ZR DEMO CART", ".zr", "ZR DEMO CART.zr"},
        {"Empty", ".ram", "Empty.ram"},
        {"../../etc/passwd", ".zr", ".._.._etc_passwd.zr"},
        {"XY\0ZW"s, ".zr", "XY_ZW.zr"},
        {"A\tB\x1F\x7F", ".zr", "A_B__.zr"},
        {"Caf\xE9", ".zr", "Caf\xC3\xA9.zr"},
        // Latin-1's C1 controls (0x9B is a terminal's CSI) are controls too; 0xA0 on is text.
        {"\xFF\x80", ".ram", "\xC3\xBF_.ram"},
        {"A\x9B" "2J\x9F\xA0", ".zr", "A_2J_\xC2\xA0.zr"},
        // Nothing to show: a visible name, never a hidden ".zr".
        {"", ".zr", "cart.zr"},
        {"   ", ".ram", "cart.ram"},
        {"..", ".zr", "cart.zr"},
        {" . ", ".ram", "cart.ram"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFileName(c.title, c.extension), c.name) << c.title;
}

// What Windows refuses in a name, or takes for a device, is changed there only.
TEST(TitleFileName, GivesANameThisSystemCanCreate)
{
    // Both results stand side by side, but a build compares only its own column. A device name
    // gets its underscore before the first dot, as in "Aux_.X.zr", while near misses such as COM0,
    // COM10 and CONSOLE stay as they are.
    const struct {
        const char* title;
        const char* extension;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"WHO? GAME", ".zr", "WHO? GAME.zr", "WHO_ GAME.zr"},
        {"C:\\WINDOWS\\x", ".zr", "C:_WINDOWS_x.zr", "C__WINDOWS_x.zr"},
        {"A<B>C:D\"E|F*G", ".zr", "A<B>C:D\"E|F*G.zr", "A_B_C_D_E_F_G.zr"},
        {"CON", ".zr", "CON.zr", "CON_.zr"},
        {"nul", ".ram", "nul.ram", "nul_.ram"},
        {"Aux.X", ".zr", "Aux.X.zr", "Aux_.X.zr"},
        {"PRN  ", ".zr", "PRN  .zr", "PRN  _.zr"},
        {"COM1", ".zr", "COM1.zr", "COM1_.zr"},
        {"lpt9", ".zr", "lpt9.zr", "lpt9_.zr"},
        {"COM\xB9", ".zr", "COM\xC2\xB9.zr", "COM\xC2\xB9_.zr"},
        {"COM0", ".zr", "COM0.zr", "COM0.zr"},
        {"COM10", ".zr", "COM10.zr", "COM10.zr"},
        {"CONSOLE", ".zr", "CONSOLE.zr", "CONSOLE.zr"},
        {"NUL", "", "NUL", "NUL_"},
        {"END.", "", "END.", "END_"},
        {"END ", "", "END ", "END_"},
        {"A.B", ".zr", "A.B.zr", "A.B.zr"},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(TitleFileName(c.title, c.extension), c.windows) << c.title;
#else
        EXPECT_EQ(TitleFileName(c.title, c.extension), c.posix) << c.title;
#endif
    }
}

TEST(Latin1ToUtf8, MapsEveryByteToItsCodePoint)
{
    std::string all;
    // Zero is left out here and checked at the end. The counter is an int because an 8-bit one
    // could never reach 256 and end the loop.
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    const std::string utf8 = Latin1ToUtf8(all);
    // Bytes 1 to 127 stay single and 128 to 255 take two bytes each: 127 + 256 = 383.
    EXPECT_EQ(utf8.size(), 127u + 2u * 128u);
    EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127));
    EXPECT_EQ(utf8.substr(utf8.size() - 2), "\xC3\xBF");
    // Built with an explicit length, since a "\0" literal would convert to an empty string.
    EXPECT_EQ(Latin1ToUtf8(std::string(1, '\0')), std::string(1, '\0'));
}

}  // namespace
}  // namespace zr
