/*
 * Decodes a text into code points, all or nothing, and classifies single points as controls, so a
 * caller can test the encoding first and the characters after.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The code points of strictly valid UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF); nullopt for anything else.
inline std::optional<std::vector<std::uint32_t>> DecodeUtf8(std::string_view text)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // 0xC0 and 0xC1 could only spell points below 0x80 in two bytes, so they fall through
            // to the refusal.
            more = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            point = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // The last continuation byte sits at i + more: a lone 0xC3 gives 0 + 1 >= 1 and is refused
        // before any read past the end.
        if (more > 0 && i + static_cast<std::size_t>(more) >= text.size())
            return std::nullopt;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each byte adds six low bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
            point = point << 6 | (next & 0x3F);
        }
        const bool shortest = more == 0 || (more == 1 && point >= 0x80) || (more == 2 && point >= 0x800) ||
                              (more == 3 && point >= 0x10000);
        // The lead byte alone cannot settle this: E0 80 80 decodes to 0, and F4 90 80 80 to
        // 0x110000.
        if (!shortest || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return std::nullopt;
        points.push_back(point);
        i += 1 + static_cast<std::size_t>(more);
    }
    return points;
}

// A code point a terminal would act on: C0, DEL or C1.
inline bool IsControl(std::uint32_t point)
{
    // Needs decoded points, since bytes 0x80 to 0x9F also occur as continuation bytes of printable
    // characters.
    return point < 0x20 || (point >= 0x7F && point < 0xA0);
}
