#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/usb_port.h"

namespace zr {

// Where on the USB an interface path says its device is: "...#1-2.3#..." is
// bus 1, ports 2.3 (the chain from the root hub, as Linux names it).
struct UsbLocation {
    int bus = 0;
    std::string ports;
};
std::optional<UsbLocation> UsbLocationOf(std::string_view interfacePath);

// "zrcart list": one line per attached cart, in the order the link tries them:
// the interface path, a tab, then "bus B port P" when the path names them.
std::string ListLines(const std::vector<std::string>& carts);

}  // namespace zr
