#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/protocol.h"

namespace zr {

// An interface path names one USB device in the Windows form
//   \\?\usb#vid_xxxx&pid_xxxx#<instance>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// (hex in lower case). Windows lists them so; the libusb port and the
// simulated cart make them here, and the front ends read the bus and ports
// back from the instance.

inline constexpr std::string_view kUsbDeviceInterfaceClass = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

namespace interface_path_detail {

inline constexpr std::string_view kHead = "\\\\?\\usb#";
inline constexpr std::size_t kIdsLength = 17;  // "vid_xxxx&pid_xxxx"

template <std::size_t N>
struct FixedText {
    std::array<char, N> chars{};
    constexpr std::string_view View() const { return {chars.data(), N}; }
};

constexpr FixedText<kIdsLength> IdsText(std::uint16_t vendor, std::uint16_t product)
{
    FixedText<kIdsLength> text;
    std::size_t at = 0;
    const auto put = [&](std::string_view part) {
        for (char c : part)
            text.chars[at++] = c;
    };
    const auto hex = [&](std::uint16_t value) {
        for (int shift = 12; shift >= 0; shift -= 4)
            text.chars[at++] = "0123456789abcdef"[(value >> shift) & 0xF];
    };
    put("vid_");
    hex(vendor);
    put("&pid_");
    hex(product);
    return text;
}

inline constexpr FixedText<kIdsLength> kCartIds = IdsText(kCartVendorId, kCartProductId);

template <std::size_t N>
constexpr FixedText<N> Joined(std::initializer_list<std::string_view> parts)
{
    FixedText<N> text;
    std::size_t at = 0;
    for (std::string_view part : parts)
        for (char c : part)
            text.chars[at++] = c;
    return text;
}

inline constexpr std::string_view kFallbackInstance = "0001";
inline constexpr FixedText<kHead.size() + kIdsLength + 2 + kFallbackInstance.size() + kUsbDeviceInterfaceClass.size()>
    kFallback = Joined<kHead.size() + kIdsLength + 2 + kFallbackInstance.size() + kUsbDeviceInterfaceClass.size()>(
        {kHead, kCartIds.View(), "#", kFallbackInstance, "#", kUsbDeviceInterfaceClass});

}  // namespace interface_path_detail

// What a listed path must hold to be the cart. Case-sensitive: an interface
// path naming the cart in capitals does not match.
inline constexpr std::string_view kMatchText = interface_path_detail::kCartIds.View();
// The path the link opens when no cart is listed: instance 0001.
inline constexpr std::string_view FallbackDevicePath = interface_path_detail::kFallback.View();

// vendor and product as the path names them, then the instance.
std::string UsbInterfacePath(std::uint16_t vendor, std::uint16_t product, std::string_view instance);
// The cart's path with this instance.
std::string CartInterfacePath(std::string_view instance);

// The instance part of an interface path: bus, then the port chain, as Linux
// names the device in sysfs ("1-2.3"); a root hub, with no ports, is "usb1".
std::string UsbInstanceText(std::uint8_t bus, std::span<const std::uint8_t> ports);

// Where on the USB an interface path says its device is: "...#1-2.3#..." is
// bus 1, ports 2.3 (the chain from the root hub, as Linux names it).
struct UsbLocation {
    int bus = 0;
    std::string ports;
};
std::optional<UsbLocation> UsbLocationOf(std::string_view interfacePath);

// "bus 1 port 2.3"
std::string UsbLocationText(const UsbLocation& where);

// Where the cart at interfacePath is, for a person telling carts apart:
// "bus 1 port 2.3", else the path's instance ("sim-2"), else the path itself.
std::string CartLocationText(std::string_view interfacePath);

}  // namespace zr
