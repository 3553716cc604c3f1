#pragma once

#include <libusb.h>

#include <string>
#include <string_view>
#include <vector>

#include "link/usb_port.h"

// The libusb port's view of the bus: which device an interface path names,
// shared by its transfers and its diagnosis.
namespace zr::libusb {

inline constexpr int kCartInterface = 0;
// USB allows at most 7 tiers below the root hub.
inline constexpr int kMaxPortDepth = 7;

PortError ErrorFromLibusb(int code);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The device's instance ("1-2.3") and its interface path; "" for the path
// when its descriptor does not read.
std::string InstanceOf(libusb_device* dev);
std::string InterfacePathOf(libusb_device* dev);

// The interface paths of the present devices, in libusb's order.
std::vector<std::string> ListedInterfacePaths(libusb_context* ctx);

// The device that interfacePath names (matched ignoring case), referenced;
// with cartFallback, the fixed fallback path stands for the first cart
// present. nullptr when there is none; *listError is then libusb's error
// when the devices could not be listed, else LIBUSB_SUCCESS.
libusb_device* FindDevice(libusb_context* ctx, std::string_view interfacePath, bool cartFallback, int* listError);

}  // namespace zr::libusb
