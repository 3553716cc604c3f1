#pragma once

#include <libusb.h>

#include <functional>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr::libusb {

// LibusbPort::Diagnose: whether libusb started, then for the listed cart at
// cartPath its node (linux_access) and whether interface 0 can be claimed.
// ctx is nullptr when libusb did not start (initResult says why); held
// tells whether one of the port's own pipes holds a device.
std::vector<DiagnosisLine> DiagnoseCart(libusb_context* ctx, int initResult, const std::string& cartPath,
                                        const std::function<bool(libusb_device*)>& held);

}  // namespace zr::libusb
