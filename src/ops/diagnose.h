#pragma once

#include <functional>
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

// Names where the device of an interface path sits on the USB ("bus 1 port
// 2"), or gives the path back when it names no place.
using CartPlace = std::function<std::string(const std::string& interfacePath)>;

CartDiagnosis DiagnoseCart(UsbPort& port, const CartPlace& placeOf);

}  // namespace zr
