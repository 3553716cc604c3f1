#pragma once

#include <memory>

#include "link/usb_port.h"

namespace zr {

// The port that reaches real carts on this platform: libusb, or on Windows the cart's own driver.
std::unique_ptr<UsbPort> MakeSystemPort();

}  // namespace zr
