/*
 * Turns port errors into text for people: a short name for each error, and advice worded for the
 * log, the terminal or the doctor. OpenFailureAdvice picks the wording by reader and, for a
 * refused cart, asks the port for its cure or commands, which by default come from the udev
 * functions here. Those check the installed rule's place on disk at each call, because a rule udev
 * already reads needs only a replug, while one elsewhere must be copied first.
 */
#include "link/usb_port.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zr {

// From the build: the install prefix and ZRCART_UDEV_RULES_DIR.
const char* InstalledUdevRule() { return ZRCART_INSTALLED_UDEV_RULE; }

bool UdevReadsRule(const std::string& rule)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error_code form, a missing or unreachable file gives false instead of an exception.
    if (!fs::is_regular_file(rule, ec))
        return false;
    const fs::path folder = fs::path(rule).parent_path();
    // Folders are compared as written, without following links: a rule in /opt/x/lib/udev/rules.d
    // gives false although the end of its path matches, and so does one in a subfolder of a known
    // folder.
    return std::any_of(kUdevRuleFolders.begin(), kUdevRuleFolders.end(),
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
    // TerminalAdvice takes this empty text as a sign to print the bare refusal.
    if (inPlace)
        return "";
    // The order matters: the copy has to be there before the reload, and the trigger then makes
    // udev handle the devices already present under the new rules.
    return "with the rule installed, as root:\n  sudo cp " + rule +
           " /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger";
}

std::string UdevAccessCure()
{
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

namespace {

std::string LogAdvice(PortError e, const UsbPort& port)
{
    switch (e) {
    case PortError::PermissionDenied:
        return "The cart is attached, but this user may not open it: " + port.AccessCure();
    case PortError::Busy:
        return "The cart is attached, but another program holds it: close that program and try again.";
    default:
        return "";
    }
}

// The log has named the cure; the terminal gives the commands for it.
std::string TerminalAdvice(PortError e, const UsbPort& port, bool listed)
{
    switch (e) {
    case PortError::PermissionDenied:
        if (const std::string commands = port.AccessCommands(); !commands.empty())
            return "permission denied; " + commands;
        return "permission denied";
    case PortError::NotFound:
        // Listed, so plugged in: what keeps its pipes away is named where the port knows it.
        if (const std::string cause = port.ListedWithoutPipesCause(); listed && !cause.empty())
            return "the cart is attached, but its pipes do not open: " + cause;
        return "is the cart plugged in? (--simulate uses the built-in simulated cart)";
    default:
        return "";
    }
}

std::string DoctorAdvice(PortError e, const UsbPort& port)
{
    switch (e) {
    case PortError::PermissionDenied:
        return "this user may not open the cart: " + port.AccessCure();
    case PortError::Busy:
        return "another program holds the cart: close it (zrcart-gui, another zrcart) and try again";
    case PortError::NotFound:
        return "the device has no such pipe: is it a ZR USB FLASH Cart? Replug it; on Windows, install the "
               "cart's driver for it";
    default:
        return "replug the cart and try again";
    }
}

}  // namespace

std::string OpenFailureAdvice(PortError e, const UsbPort& port, OpenAdviceFor reader, bool listed)
{
    switch (reader) {
    case OpenAdviceFor::Log: return LogAdvice(e, port);
    case OpenAdviceFor::Terminal: return TerminalAdvice(e, port, listed);
    case OpenAdviceFor::Doctor: break;
    }
    // Doctor lands here; its advice has a fallback text of its own, so unlike the other two
    // readers it never gets "".
    return DoctorAdvice(e, port);
}

const char* PortErrorText(PortError e)
{
    // Without a default, a compiler can warn about a new PortError that has no text here.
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
