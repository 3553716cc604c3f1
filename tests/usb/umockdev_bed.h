#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_cart.h"
#include "usb/cart_descriptors.h"

namespace zr::usbbed {

// Call first thing in main(): re-executes the program with umockdev's preload
// library in LD_PRELOAD (after the AddressSanitizer runtime, which must stay
// first), unless it is already there, and lowers the timer slack, since the
// preload sleeps after every emulated request. Returns false (with a message
// on stderr) when the preload cannot be put in place.
bool EnsureUmockdevPreload(int argc, char** argv);


enum class EndpointOrder {
    InFirst,   // 0x81 bulk IN, then 0x02 bulk OUT: the cart's own layout
    OutFirst,  // 0x02 first, then 0x81: a device whose pipes are the wrong way round
};

struct BedOptions {
    EndpointOrder order = EndpointOrder::InFirst;
    std::uint16_t vendor = 0x03EB;
    std::uint16_t product = 0x0004;
    int port = 2;  // the cart sits on port 2 of bus 1's root hub: instance "1-2"
    bool kernelDriver = false;  // a kernel driver has bound interface 0 and must be detached first
    // The URB submitted as this one (from 1, on either endpoint) is answered
    // with a STALL handshake: it ends with EPIPE, unseen by the cart, and its
    // endpoint stays halted (every URB on it stalls) until the host clears
    // the halt. 0: none.
    std::uint64_t stallUrb = 0;
    // More carts on the same hub, each answered by its own SimCart, on ports
    // 3, 4, ... (instances "1-3", "1-4", nodes /dev/bus/usb/001/003, ...),
    // listed after the first; stallUrb counts that cart's own URBs.
    struct MoreCart {
        sim::SimCart* cart = nullptr;
        std::uint64_t stallUrb = 0;
    };
    std::vector<MoreCart> moreCarts = {};
};

// An emulated USB bus with a root hub and one cart (interface 0, two bulk
// endpoints of 64-byte packets), or several, on a umockdev test bed. Processes
// started from the test inherit the bed (its environment and the preload),
// so a zrcart child drives the same emulated carts. The cart's usbfs
// requests are answered by the given SimCart, so the real libusb code path
// runs against the same firmware model as the simulated port.
//
// Make the bed before any libusb context (LibusbPort or libusb_init), so that
// libusb finds the devices when it starts, and end those contexts before the
// bed. The SimCart must outlive the bed; give it Timing::None or a manual
// clock, as it runs on umockdev's handler thread, which must not sleep.
//
// A bare libusb loop on the bed: libusb_open_device_with_vid_pid(ctx, 0x03eb,
// 0x0004), claim interface 0, then bulk transfers on kCartOutEndpoint and
// kCartInEndpoint.
class UmockdevBed {
public:
    explicit UmockdevBed(sim::SimCart& cart, BedOptions options = {});
    ~UmockdevBed();
    UmockdevBed(const UmockdevBed&) = delete;
    UmockdevBed& operator=(const UmockdevBed&) = delete;

    // False when the test bed could not be set up; Error() says why.
    bool Ok() const;
    const std::string& Error() const;

    // The emulated device node, e.g. "/dev/bus/usb/001/002", and its file in the bed.
    // cart 0 is the first cart, 1 the first of moreCarts, and so on.
    std::string DevNode(int cart = 0) const;
    std::string DevNodeFile() const;
    std::string RootDir() const;

    // The interface path LibusbPort lists the cart under.
    std::string CartInterfacePath(int cart = 0) const;

    // While set, submitted transfers stay in flight, unseen by the cart, until the host discards them.
    // As on a host controller, a URB waits behind the one before it on the
    // same endpoint, unseen by the cart, until that one has ended.
    void HoldTransfers(bool hold);
    // While set, claiming the interface fails as when another program holds it.
    void ClaimedElsewhere(bool held);
    // The cart goes away: transfers in flight end with "no device", every
    // later request fails with ENODEV, and the device leaves sysfs.
    void Unplug();

    int InFlight() const;
    std::uint64_t Discarded() const;
    // The most URBs the host had submitted and not yet reaped at one time:
    // 1 for a host that waits for each transfer before the next.
    int MostOutstanding() const;
    // How many times the host cleared a halted endpoint.
    int HaltsCleared(int cart = 0) const;
    bool InterfaceClaimed() const;
    // How many descriptors this process holds open on the first cart's node:
    // one for each device handle libusb keeps.
    int OpenNodeHandles() const;
    bool KernelDriverBound() const;
    int KernelDriverDetaches() const;
    int KernelDriverReattaches() const;

    // Runs f(cart) with the handler locked out, for checks from the test's thread.
    template <typename F>
    auto WithCart(F f)
    {
        return WithCart(0, f);
    }
    template <typename F>
    auto WithCart(int cart, F f)
    {
        std::lock_guard lock(Mutex(cart));
        return f(Cart(cart));
    }

    struct State;

private:
    std::mutex& Mutex(int cart);
    sim::SimCart& Cart(int cart);
    std::unique_ptr<State> state_;
    std::vector<std::unique_ptr<State>> more_;  // moreCarts, in order; they share the first one's test bed
    State& At(int cart) const;
};

// The lines of a simulated cart's trace file for transfers that moved bytes
// ("OUT n bytes…", "IN n bytes…"), in order: what reached the cart, without
// the NAKed or cancelled tries around it.
std::vector<std::string> MovedTraceLines(const std::filesystem::path& trace);

}  // namespace zr::usbbed
