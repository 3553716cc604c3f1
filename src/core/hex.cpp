/*
 * Writes the high four bits of each byte first: 0x3A becomes "3a", and no bytes give an empty
 * text.
 */
#include "core/hex.h"

namespace zr {

std::string HexOf(const std::uint8_t* bytes, std::size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace zr
