#pragma once

#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr {

// Why the cart is not seen, step by step, as values: each step is what holds
// or what does not (text) with, for one that does not, what to do (fix). The
// steps after the first that fails are not taken, since each needs the one
// before. The port's own checks (the device node, the rule, the driver) come
// between finding the cart and opening its pipes; then the echo test and the
// title, as a Detect runs them.
struct CartDiagnosis {
    std::vector<DiagnosisLine> steps;
    bool detectWouldSucceed = false;  // every step held: a Detect finds the cart
};

CartDiagnosis DiagnoseCart(UsbPort& port);

}  // namespace zr
