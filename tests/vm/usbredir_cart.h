#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/sim_cart.h"

namespace zr::vmbed {

enum class Endpoint { In, Out };  // bulk 0x81 (cart to host), bulk 0x02 (host to cart)

// The device side of a usbredir connection (QEMU's usb-redir device is the
// other side) playing the cart: full speed, 03eb:0004, interface 0 with bulk
// 0x81 IN and 0x02 OUT of 64-byte packets. It answers the standard control
// requests the guest's kernel makes, and takes the bulk requests the guest's
// host controller passes on - a whole transfer at once or one 64-byte packet
// at a time - and frames them into the transfers the cart's firmware model
// (SimCart) expects, as the cart's USB controller would.
//
// It runs its own thread on the connected socket it is given. Every call here
// may come from another thread.
class UsbredirCart {
public:
    // The cart must outlive this; give it Timing::None (the guest's host
    // controller sets the pace). Not plugged: off the bus until Plug().
    UsbredirCart(sim::SimCart& cart, int connectedSocket, bool plugged = true);
    ~UsbredirCart();
    UsbredirCart(const UsbredirCart&) = delete;
    UsbredirCart& operator=(const UsbredirCart&) = delete;

    // The cart leaves the bus; requests in flight are never answered.
    void Unplug();
    // The cart comes back (a new enumeration in the guest).
    void Plug();
    // The next transfer on this endpoint is never answered (the cart NAKs it
    // for ever), until the host cancels it. It does not reach the firmware.
    void HoldNext(Endpoint e);
    // The next transfer on this endpoint stalls; the endpoint stays halted until the host clears it.
    void StallNext(Endpoint e);
    // When the n-th IN transfer from now starts, it stays pending and the cart leaves the bus.
    void UnplugAtInTransfer(int n);
    // From now on, note when each IN and each OUT transfer starts (for the
    // time a block takes on the guest's bus).
    void TimeInTransfers();
    // Runs fn on the cart between two of the guest's requests (the cart is not thread-safe).
    void WithCart(const std::function<void(sim::SimCart&)>& fn);

    struct Counters {
        bool helloSeen = false;
        bool attached = false;
        int connects = 0;
        int held = 0;           // transfers now held, unanswered
        int cancels = 0;        // held transfers the host cancelled
        int stalls = 0;         // transfers answered with a stall
        int clearHalts = 0;     // CLEAR_FEATURE(ENDPOINT_HALT) requests
        std::uint64_t inTransfers = 0;
        std::uint64_t outTransfers = 0;
        std::uint64_t inRequests = 0;   // bulk IN requests from the controller (packets or whole transfers)
        std::uint64_t outRequests = 0;
        std::uint64_t timedIns = 0;       // IN transfers started since TimeInTransfers()
        std::int64_t timedSpanUs = 0;     // from the first of them to the start of the last
        std::uint64_t timedOuts = 0;      // the same for OUT transfers
        std::int64_t timedOutSpanUs = 0;
        std::string error;  // the connection failed, or the peer sent what the cart cannot answer
    };
    Counters Get() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zr::vmbed
