/*
 * Turns text from outside into text that cannot steer a terminal, by writing control codes as
 * visible \xNN. PrintableTitle works byte by byte on Latin-1 and converts at the end.
 * PrintableLine takes UTF-8, so it first checks each non-ASCII sequence with ShownSequenceLength
 * and escapes what that refuses.
 */
#include "cli/terminal/printable_text.h"

#include <cstdint>
#include <cstdio>

#include "core/file_name.h"

namespace zr {

namespace {

bool IsC0OrDel(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendCode(std::string& out, unsigned char c)
{
    // Room for the backslash, the x, two digits and the terminating zero: 0x1B becomes \x1B.
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", c);
    out += code;
}

}  // namespace

std::string PrintableTitle(std::string_view title)
{
    std::string safe;
    for (unsigned char c : title) {
        // In Latin-1 a C1 code is one byte, 0x80 to 0x9F. The escapes are plain ASCII, so the
        // conversion below leaves them as they are.
        if (IsC0OrDel(c) || (c >= 0x80 && c < 0xA0))
            AppendCode(safe, c);
        else
            safe += static_cast<char>(c);
    }
    return Latin1ToUtf8(safe);
}

namespace {

// The length of the UTF-8 sequence at text[i] if it is a whole, shortest one
// for a code point a terminal shows (not U+0080..U+009F, which 8-bit
// terminals take as control codes); 0 otherwise.
std::size_t ShownSequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t point = 0;
    // 0xC0 and 0xC1 are left out, since they could only start an overlong form of an ASCII
    // character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        point = (point << 6) | (byte(i + k) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; two bytes need no test, as
    // their lead starts at 0xC2.
    const bool shortest = (length == 3 && point >= 0x800) || (length == 4 && point >= 0x10000) || length == 2;
    const bool shown = point >= 0xA0 && (point < 0xD800 || point > 0xDFFF) && point <= 0x10FFFF;
    return shortest && shown ? length : 0;
}

}  // namespace

std::string PrintableLine(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tested before the other control codes, which would show it as \x0A.
        if (c == '\n') {
            safe += "\\n";
            ++i;
        } else if (IsC0OrDel(c)) {
            AppendCode(safe, c);
            ++i;
        } else if (c < 0x80) {
            safe += static_cast<char>(c);
            ++i;
        } else if (const std::size_t shown = ShownSequenceLength(text, i); shown > 0) {
            safe.append(text.substr(i, shown));
            i += shown;
        } else {
            // A C1 code (two bytes) or a byte that is not UTF-8: each byte as its code.
            const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0u) == 0x80u;
            const std::size_t n = c1 ? 2 : 1;
            for (std::size_t k = 0; k < n; ++k)
                AppendCode(safe, static_cast<unsigned char>(text[i + k]));
            i += n;
        }
    }
    return safe;
}

}  // namespace zr
