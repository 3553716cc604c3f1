/*
 * Checks a listed cart in stages: libusb's start, the device node's access, then a trial claim of
 * interface 0, each adding lines that pair a finding with a remedy. A stage that fails ends the
 * work or rules out the later ones, so the last failed line is where to start. The trial claim is
 * undone before returning, and the device reference from FindDevice is held until the end.
 */
#include "usb/libusb_diagnosis.h"

#include <cstdio>

#include "usb/libusb_devices.h"
#include "usb/linux_access.h"

namespace zr::libusb {

std::vector<DiagnosisLine> DiagnoseCart(libusb_context* ctx, int initResult, const std::string& cartPath,
                                        const std::function<bool(libusb_device*)>& held)
{
    std::vector<DiagnosisLine> lines;
    if (ctx == nullptr) {
        lines.push_back({false, std::string("libusb could not start (") + libusb_error_name(initResult) + ")",
                         "is /dev/bus/usb there? In a container or a virtual machine, pass the USB device through"});
        return lines;
    }
    // An empty result means libusb started and no cart was named, so there is nothing to report.
    if (cartPath.empty())
        return lines;

    int listError = LIBUSB_SUCCESS;
    // Without the cart fallback, so the lines describe the device at cartPath and not the first
    // cart present.
    libusb_device* dev = FindDevice(ctx, cartPath, false, &listError);
    if (dev == nullptr)
        return lines;  // gone since it was listed: opening its pipes tells the rest

    // Bus 1, address 12 gives "/dev/bus/usb/001/012": 20 characters, and both numbers are 8-bit,
    // so three digits suffice.
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(libusb_get_bus_number(dev)),
                  static_cast<unsigned>(libusb_get_device_address(dev)));
    linux_access::NodeAccessLines(node, lines);
    // Relies on lines having been empty before the call: its first line is then the verdict on the
    // node.
    const bool mayOpen = !lines.empty() && lines.front().ok;

    // A pipe of ours holds it already: nothing else can.
    const bool ours = held(dev);
    libusb_device_handle* handle = nullptr;
    if (mayOpen && !ours && libusb_open(dev, &handle) == LIBUSB_SUCCESS) {
        // Read before the claim, because a claim with auto-detach unbinds the driver and sysfs
        // would no longer name it.
        const std::string instance = InstanceOf(dev);
        const bool kernelDriver = libusb_kernel_driver_active(handle, kCartInterface) == 1;
        const std::string driver = kernelDriver ? linux_access::KernelDriverOf(instance) : std::string();
        // The same setting DeviceFor uses, so the trial meets the conditions a real open would.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        const int rc = libusb_claim_interface(handle, kCartInterface);
        if (rc == LIBUSB_SUCCESS) {
            // With auto-detach on, this also hands the interface back to its kernel driver.
            libusb_release_interface(handle, kCartInterface);
            lines.push_back({true,
                             kernelDriver ? "interface 0 is free: the kernel driver " +
                                                (driver.empty() ? std::string("bound to it") : driver) +
                                                " lets zrcart take it while it works"
                                          : std::string("no other program or driver holds interface 0"),
                             ""});
        } else if (rc == LIBUSB_ERROR_BUSY) {
            // An interface claimed from user space shows "usbfs" as its driver, so that name
            // points to a program just as an empty one does.
            lines.push_back({false,
                             driver.empty() || driver == "usbfs"
                                 ? std::string("another program holds interface 0")
                                 : "the kernel driver " + driver + " holds interface 0 and would not let go",
                             driver.empty() || driver == "usbfs"
                                 ? std::string("close it (zrcart-gui, another zrcart; 'fuser -v ") + node +
                                       "' names it) and try again"
                                 : "unbind it (as root: echo " + instance + ":1.0 > /sys/bus/usb/drivers/" + driver +
                                       "/unbind) and try again"});
        } else {
            lines.push_back({false, std::string("interface 0 cannot be claimed (") + libusb_error_name(rc) + ")",
                             "replug the cart and try again"});
        }
        libusb_close(handle);
    }
    libusb_unref_device(dev);
    return lines;
}

}  // namespace zr::libusb
