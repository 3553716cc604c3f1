#pragma once

#include <string>
#include <vector>

#include "link/cart_link.h"

namespace zr {

// -v: where the cart was reached: "port: ..." and "device: PATH (bus B port P)".
std::vector<std::string> ConnectionLines(const CartLink& link, bool simulated);

// -v: "zrcart: took 12.3 s", the whole run.
std::string TookLine(double seconds);

}  // namespace zr
