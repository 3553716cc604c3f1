/*
 * Tells whether the current user may open a USB device node and, if not, follows the chain that
 * would grant it: the node exists, the udev rule is installed, and the user has the active login
 * at a seat. NodeAccessLines starts that chain, and ExplainNoAccess goes on to the first missing
 * link, so the reader gets one cure to try. KernelDriverOf is separate and asks sysfs. State is
 * read afresh from the file system on each call.
 */
#include "usb/linux_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace zr::linux_access {

namespace {

// "crw-rw-r--" for a node's mode.
std::string ModeText(mode_t mode)
{
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : "-";
    const char* const letters = "rwxrwxrwx";
    // Walks from the owner's read bit (0400) down to the others' execute bit (0001): 0664 gives
    // "rw-rw-r--".
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    return text;
}

// Where the rule is: the package's place first, then each folder udev reads rules from.
bool UdevRuleInstalled(std::string* where)
{
    // The folders are searched for the installed rule's own file name, so a copy under another
    // name is not found.
    const std::filesystem::path name = std::filesystem::path(InstalledUdevRule()).filename();
    std::vector<std::string> places{InstalledUdevRule()};
    for (std::string_view folder : kUdevRuleFolders)
        places.push_back((std::filesystem::path(folder) / name).string());
    for (const auto& place : places) {
        // The error_code overload makes a missing or unreadable folder count as no match instead
        // of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(place, ec)) {
            *where = place;
            return true;
        }
    }
    return false;
}

// NoLogind is kept apart from NotActive because the cure differs: without logind, logging in at
// the seat would not help.
enum class SeatLogin { Active, NotActive, NoLogind };

// systemd-logind keeps one file per session: the rule's "uaccess" grants the
// node to the user of the active session at a seat, and to nobody else.
SeatLogin LoginAtSeat()
{
    const std::filesystem::path sessions = "/run/systemd/sessions";
    std::error_code ec;
    if (!std::filesystem::is_directory(sessions, ec))
        return SeatLogin::NoLogind;
    const std::string uid = std::to_string(getuid());
    for (const auto& entry : std::filesystem::directory_iterator(sessions, ec)) {
        // A session file that cannot be opened yields no lines, leaves the flags false and is
        // passed over.
        std::ifstream file(entry.path());
        bool mine = false, active = false, seated = false;
        for (std::string line; std::getline(file, line);) {
            // Whole lines are compared, so user 100 does not match "UID=1000".
            mine = mine || line == "UID=" + uid;
            active = active || line == "ACTIVE=1";
            // "SEAT=" alone is 5 characters and names no seat, as opposed to "SEAT=seat0".
            seated = seated || (line.rfind("SEAT=", 0) == 0 && line.size() > 5);
        }
        // One session must meet the three conditions together: a remote session of this user and
        // someone else's seated one do not add up to a login at the seat.
        if (mine && active && seated)
            return SeatLogin::Active;
    }
    return SeatLogin::NotActive;
}

// Why this user may not open the node, as the udev rule and logind see it.
void ExplainNoAccess(std::vector<DiagnosisLine>& lines)
{
    std::string rule;
    if (!UdevRuleInstalled(&rule)) {
        lines.push_back({false, "the udev rule that lets the user at the seat open the cart is not installed",
                         UdevAccessCure()});
        // Without the rule the login makes no difference, so it is not looked at.
        return;
    }
    lines.push_back({true, "the udev rule is installed: " + rule, ""});
    switch (LoginAtSeat()) {
    case SeatLogin::NoLogind:
        lines.push_back({false, "systemd-logind is not running, so the rule's uaccess tag gives nobody access",
                         "add a rule that gives a group of yours the node: copy " + rule +
                             " to /etc/udev/rules.d/ and put GROUP=\"plugdev\", MODE=\"0660\" in place of "
                             "TAG+=\"uaccess\", then replug the cart"});
        break;
    case SeatLogin::NotActive:
        lines.push_back({false,
                         "this user's login is not the active one at a seat (a remote login, or another "
                         "user's desktop in front), and the rule grants the node to that one only",
                         "run zrcart from the desktop at the machine itself, or copy " + rule +
                             " to /etc/udev/rules.d/ with GROUP=\"plugdev\", MODE=\"0660\" in place of "
                             "TAG+=\"uaccess\" and join that group"});
        break;
    case SeatLogin::Active:
        // Rule and login are both in order here, which leaves a node set up before the rule took
        // effect.
        lines.push_back({false, "this user's login is the active one at the seat, yet the node was not granted",
                         "the rule applies to a cart plugged in after it was installed: sudo udevadm control "
                         "--reload-rules && sudo udevadm trigger, or replug the cart"});
        break;
    }
}

}  // namespace

void NodeAccessLines(const std::string& node, std::vector<DiagnosisLine>& lines)
{
    struct stat info{};
    // Checked first, since access would also fail on a missing node and the rule would be blamed
    // for it.
    if (stat(node.c_str(), &info) != 0) {
        lines.push_back({false, "the device node " + node + " is missing", "is udev running? Replug the cart"});
    } else if (access(node.c_str(), R_OK | W_OK) != 0) {
        // access decides, not the mode bits: uaccess grants through an ACL, which the owner and
        // group shown here do not reveal.
        lines.push_back({false,
                         "this user may not open " + node + " (" + ModeText(info.st_mode) + ", owner " +
                             std::to_string(info.st_uid) + ", group " + std::to_string(info.st_gid) + ")",
                         "the lines below say what grants it"});
        ExplainNoAccess(lines);
    } else {
        lines.push_back({true, "this user may open " + node, ""});
    }
}

std::string KernelDriverOf(const std::string& instance)
{
    std::error_code ec;
    // The link ends in the driver's folder, so its last part is the name: ".../drivers/usbhid"
    // gives "usbhid". With no driver bound there is no link, and ec turns that into "". The suffix
    // ":1.0" means configuration 1, interface 0.
    const auto link = std::filesystem::read_symlink("/sys/bus/usb/devices/" + instance + ":1.0/driver", ec);
    return ec ? std::string() : link.filename().string();
}

}  // namespace zr::linux_access
