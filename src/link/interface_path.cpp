#include "link/interface_path.h"

#include <charconv>

namespace zr {

std::string UsbInterfacePath(std::uint16_t vendor, std::uint16_t product, std::string_view instance)
{
    std::string path(interface_path_detail::kHead);
    path += interface_path_detail::IdsText(vendor, product).View();
    path += '#';
    path += instance;
    path += '#';
    path += kUsbDeviceInterfaceClass;
    return path;
}

std::string CartInterfacePath(std::string_view instance)
{
    return UsbInterfacePath(kCartVendorId, kCartProductId, instance);
}

std::string UsbInstanceText(std::uint8_t bus, std::span<const std::uint8_t> ports)
{
    if (ports.empty())
        return "usb" + std::to_string(bus);
    std::string text = std::to_string(bus);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        text += i == 0 ? '-' : '.';
        text += std::to_string(ports[i]);
    }
    return text;
}

std::optional<UsbLocation> UsbLocationOf(std::string_view interfacePath)
{
    // The instance is the third field.
    std::string_view rest = interfacePath;
    for (int field = 0; field < 2; ++field) {
        const auto hash = rest.find('#');
        if (hash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(hash + 1);
    }
    const std::string_view instance = rest.substr(0, rest.find('#'));
    const auto dash = instance.find('-');
    if (dash == std::string_view::npos || dash == 0)
        return std::nullopt;
    UsbLocation where;
    const auto [end, ec] = std::from_chars(instance.data(), instance.data() + dash, where.bus);
    if (ec != std::errc() || end != instance.data() + dash)
        return std::nullopt;
    where.ports = std::string(instance.substr(dash + 1));
    if (where.ports.empty() || where.ports.front() == '.' || where.ports.back() == '.' ||
        where.ports.find("..") != std::string::npos ||
        where.ports.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    return where;
}

std::string UsbLocationText(const UsbLocation& where)
{
    return "bus " + std::to_string(where.bus) + " port " + where.ports;
}

}  // namespace zr

namespace zr {

std::string CartLocationText(std::string_view interfacePath)
{
    if (const auto where = UsbLocationOf(interfacePath))
        return UsbLocationText(*where);
    const auto first = interfacePath.find('#');
    const auto second = first == std::string_view::npos ? first : interfacePath.find('#', first + 1);
    const auto third = second == std::string_view::npos ? second : interfacePath.find('#', second + 1);
    if (third == std::string_view::npos || third == second + 1)
        return std::string(interfacePath);
    return std::string(interfacePath.substr(second + 1, third - second - 1));
}

}  // namespace zr
