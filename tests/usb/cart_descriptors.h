#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace zr::usbbed {

inline constexpr std::uint8_t kCartInEndpoint = 0x81;   // bulk IN, 64-byte packets
inline constexpr std::uint8_t kCartOutEndpoint = 0x02;  // bulk OUT, 64-byte packets

// The cart's device descriptor: USB 2.0, vendor-specific, 64-byte control
// packets, no strings, one configuration.
inline std::vector<std::uint8_t> CartDeviceDescriptor(std::uint16_t vendor = 0x03EB, std::uint16_t product = 0x0004)
{
    return {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40,
            static_cast<std::uint8_t>(vendor), static_cast<std::uint8_t>(vendor >> 8),
            static_cast<std::uint8_t>(product), static_cast<std::uint8_t>(product >> 8),
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
}

// Configuration 1 with its interface and endpoints: one vendor-class
// interface, bus powered, 100 mA, two bulk endpoints (IN first on the cart).
inline std::vector<std::uint8_t> CartConfigurationDescriptor(bool inFirst = true)
{
    const std::vector<std::uint8_t> in = {0x07, 0x05, kCartInEndpoint, 0x02, 0x40, 0x00, 0x00};
    const std::vector<std::uint8_t> out = {0x07, 0x05, kCartOutEndpoint, 0x02, 0x40, 0x00, 0x00};
    const auto& first = inFirst ? in : out;
    const auto& second = inFirst ? out : in;
    // Built in place, at its final size (GCC 12 at -O2 warns falsely about
    // inserting into a vector that is still growing).
    std::vector<std::uint8_t> d(18 + first.size() + second.size());
    const std::uint8_t head[18] = {
        0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
        0x09, 0x04, 0x00, 0x00, 0x02, 0xff, 0x00, 0x00, 0x00,
    };
    std::copy(std::begin(head), std::end(head), d.begin());
    std::copy(first.begin(), first.end(), d.begin() + 18);
    std::copy(second.begin(), second.end(), d.begin() + 18 + static_cast<std::ptrdiff_t>(first.size()));
    return d;
}

}  // namespace zr::usbbed
