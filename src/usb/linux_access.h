#pragma once

#include <string>
#include <vector>

#include "link/usb_port.h"

// What Linux itself says about the cart's access: its device node, the udev
// rule and systemd-logind's seat that grant the node, and the kernel driver
// bound to its interface (sysfs). The libusb port's diagnosis asks it.
namespace zr::linux_access {

// Whether this user may open the node, and when not, why as the udev rule
// and logind see it: the lines are appended; the first says it may or not.
void NodeAccessLines(const std::string& node, std::vector<DiagnosisLine>& lines);

// The driver bound to interface 0 of the device at instance ("1-2.3"), "" for none.
std::string KernelDriverOf(const std::string& instance);

}  // namespace zr::linux_access
