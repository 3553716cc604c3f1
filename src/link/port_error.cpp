/*
 * Turns port errors into text for the user and, for a denied cart, works out which udev advice
 * fits. The advice depends on whether the installed rule file lies in a folder on a fixed list: if
 * so the user is told to replug, otherwise to install the rule. The overloads without arguments
 * look this up and pass the result to the ones that only build text.
 */
#include "link/usb_port.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace zr {

// From the build: the install prefix and ZRCART_UDEV_RULES_DIR.
const char* InstalledUdevRule() { return ZRCART_INSTALLED_UDEV_RULE; }

bool UdevReadsRule(const std::string& rule)
{
    namespace fs = std::filesystem;
    static constexpr std::string_view kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                        "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                        "/lib/udev/rules.d"};
    std::error_code ec;
    // The error_code overload doesn't throw, so a missing or unreadable path simply counts as not
    // in place.
    if (!fs::is_regular_file(rule, ec))
        return false;
    const fs::path folder = fs::path(rule).parent_path();
    // The folder must equal a listed one as written, with no symlinks resolved: a rule directly in
    // /usr/lib/udev/rules.d matches, one under /opt/lib/udev/rules.d does not.
    return std::any_of(std::begin(kRuleFolders), std::end(kRuleFolders),
                       [&folder](std::string_view known) { return folder == fs::path(known); });
}

std::string UdevAccessCure(const std::string& rule, bool inPlace)
{
    if (inPlace)
        return "the udev rule " + rule +
               " is installed: unplug the cart and plug it in again, and use it as the user logged in at this "
               "machine's seat (a login over SSH gets no access).";
    return "install the udev rule " + rule + " (cmake --install puts it there), reload the rules and replug the cart.";
}

std::string UdevAccessCommands(const std::string& rule, bool inPlace)
{
    // With the rule in place there is nothing to copy or reload, so callers must expect empty
    // text.
    if (inPlace)
        return "";
    return "with the rule installed, as root:\n  sudo cp " + rule +
           " /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger";
}

std::string UdevAccessCure()
{
    // The disk is checked on each call, so a rule installed while the program runs changes the
    // next answer.
    return UdevAccessCure(InstalledUdevRule(), UdevReadsRule(InstalledUdevRule()));
}

std::string UdevAccessCommands()
{
    return UdevAccessCommands(InstalledUdevRule(), UdevReadsRule(InstalledUdevRule()));
}

std::string UsbPort::AccessCommands() const
{
    return UdevAccessCommands();
}

std::string OpenFailureHint(PortError e, std::string_view accessCure)
{
    switch (e) {
    case PortError::PermissionDenied:
        return "The cart is attached, but this user may not open it: " + std::string(accessCure);
    case PortError::Busy:
        return "The cart is attached, but another program holds it: close that program and try again.";
    // Empty means no cure to name; ConnectCart then logs no hint line.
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
    // Leaves the switch for the shared return below, which also covers values outside the
    // enumeration.
    case PortError::Other: break;
    }
    return "input/output error";
}

}  // namespace zr
