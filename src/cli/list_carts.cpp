/*
 * Works out a cart's USB bus and ports from the text of its interface path alone, without asking
 * the system. UsbLocationOf is strict and gives nullopt for whatever does not fit, in which case
 * ListLines prints the bare path.
 */
#include "cli/list_carts.h"

#include <charconv>

namespace zr {

std::optional<UsbLocation> UsbLocationOf(std::string_view interfacePath)
{
    // \\?\usb#vid_xxxx&pid_xxxx#<instance>#{class}: the instance is the third field.
    std::string_view rest = interfacePath;
    // Each round drops one field and its '#': from "a#b#1-2.3#c" the rest is "1-2.3#c", and the
    // instance is then "1-2.3".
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
    // The number must end exactly at the dash: "1a-2" stops at the a and is refused, as is a bus
    // too large for an int.
    const auto [end, ec] = std::from_chars(instance.data(), instance.data() + dash, where.bus);
    if (ec != std::errc() || end != instance.data() + dash)
        return std::nullopt;
    where.ports = std::string(instance.substr(dash + 1));
    // Accepts numbers joined by single dots: "2.3" passes, while ".3", "2..3" and "2-3" do not.
    if (where.ports.empty() || where.ports.front() == '.' || where.ports.back() == '.' ||
        where.ports.find("..") != std::string::npos ||
        where.ports.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    return where;
}

std::string ListLines(const std::vector<std::string>& carts)
{
    std::string text;
    for (const auto& path : carts) {
        text += path;
        if (const auto where = UsbLocationOf(path))
            text += "\tbus " + std::to_string(where->bus) + " port " + where->ports;
        text += '\n';
    }
    return text;
}

}  // namespace zr
