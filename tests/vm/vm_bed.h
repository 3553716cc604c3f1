#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_cart.h"
#include "vm/usbredir_cart.h"

namespace zr::vmbed {

enum class Controller { Uhci, Xhci };
const char* ControllerName(Controller c);

struct VmOptions {
    Controller controller = Controller::Xhci;
    // Emptied, then shared read-write with the guest at the same path; the
    // scenario finds its parameters there and leaves its results there.
    std::filesystem::path scratch;
    // Run by the host's bash in the guest's chroot of the host's root, with the scratch folder as $1.
    std::filesystem::path script;
    // The hard bound on the whole run, boot to power-off.
    std::chrono::seconds bound{780};
    // More carts on the same host controller, each over a usb-redir device
    // of its own, served from these SimCarts; off the bus until the scenario
    // plugs them ("cart2 plug"). Each must outlive the run.
    std::vector<sim::SimCart*> moreCarts = {};
};

struct VmRun {
    std::string error;        // the machine could not be started, or the run broke off
    bool timedOut = false;    // killed at the bound
    std::optional<int> guestStatus;  // the scenario script's exit status, when it finished
    double seconds = 0;
    std::string console;      // the guest's serial console
    std::string controlLog;   // the requests the scenario made of the cart, and the answers
    UsbredirCart::Counters counters;
    std::vector<UsbredirCart::Counters> moreCounters;  // of moreCarts, in order
    struct Memories {
        std::vector<std::uint8_t> rom, sram;
    };
    std::map<std::string, Memories> saved;  // the cart's memories, by the name a "save" request gave
};

// The installed kernel to boot: the newest /boot/vmlinuz-* that has its modules.
struct Kernel {
    std::string version;
    std::filesystem::path image;
};
std::optional<Kernel> FindKernel();

// Boots a QEMU machine (TCG, no network) with the host's root read-only over
// 9p, the given host controller, and the cart on it over usb-redir, served
// from cart by a UsbredirCart. The guest's scenario drives the cart through
// files in scratch/ctl: it writes N.req with one request ("unplug", "plug",
// "hold in|out", "stall in|out", "unplug-at-in N",
// "time-ins", "status", "save NAME": a copy of the cart's memories into
// VmRun::saved, "blank-rom": the ROM erased at once), to the first cart or,
// after "cartK ", to cart K (2: the first of moreCarts), and waits for
// N.ack. One call runs one whole boot and returns when the machine is off.
VmRun RunMachine(sim::SimCart& cart, const VmOptions& options);

}  // namespace zr::vmbed
