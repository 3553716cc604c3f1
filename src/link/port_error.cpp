#include "link/usb_port.h"

namespace zr {

// From the build: the install prefix and ZRCART_UDEV_RULES_DIR.
const char* InstalledUdevRule() { return ZRCART_INSTALLED_UDEV_RULE; }

std::string UdevAccessCure()
{
    return std::string("install the udev rule ") + InstalledUdevRule() +
           " (cmake --install puts it there), reload the rules and replug the cart.";
}

std::string UsbPort::AccessCommands() const
{
    return std::string("with the rule installed, as root:\n  sudo cp ") + InstalledUdevRule() +
           " /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger";
}

std::string OpenFailureHint(PortError e, std::string_view accessCure)
{
    switch (e) {
    case PortError::PermissionDenied:
        return "The cart is attached, but this user may not open it: " + std::string(accessCure);
    case PortError::Busy:
        return "The cart is attached, but another program holds it: close that program and try again.";
    default:
        return "";
    }
}

const char* PortErrorText(PortError e)
{
    switch (e) {
    case PortError::None: return "no error";
    case PortError::NotFound: return "no such device";
    case PortError::PermissionDenied: return "permission denied";
    case PortError::Busy: return "the device is in use by another program";
    case PortError::Timeout: return "the transfer timed out";
    case PortError::Stall: return "the endpoint stalled";
    case PortError::Disconnected: return "the device was disconnected";
    case PortError::PathTooLong: return "the path is too long";
    case PortError::Other: break;
    }
    return "input/output error";
}

}  // namespace zr
