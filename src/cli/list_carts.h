#pragma once

#include <string>
#include <vector>

#include "link/interface_path.h"
#include "link/usb_port.h"

namespace zr {

// "zrcart list": one line per attached cart, in the order the link tries them:
// the interface path, a tab, then "bus B port P" when the path names them.
std::string ListLines(const std::vector<std::string>& carts);

}  // namespace zr
