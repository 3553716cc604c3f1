#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/clock.h"
#include "link/usb_port.h"
#include "setup/port_options.h"

namespace zr {

namespace sim {
class SimCart;
}

// The port the program runs on, and the simulated cart behind it when there is one.
struct PortBundle {
    PortBundle();
    ~PortBundle();
    PortBundle(PortBundle&&) noexcept;
    PortBundle& operator=(PortBundle&&) noexcept;

    bool Simulated() const { return cart != nullptr; }

    std::unique_ptr<sim::SimCart> cart;  // null on a real port; outlives the port, which serves it
    std::unique_ptr<UsbPort> port;
};

// The simulated cart (with its port), or the port that reaches real carts on
// this platform (libusb, or the cart's own driver on Windows), with the time
// bound set; with a device chosen, a port that shows and opens only that one.
// Of several simulated carts, the first (sim::OneSimCart picks another). The
// options are taken as CheckPortOptions passed them and with TraceClash
// answered: it checks nothing again.
PortBundle MakePort(const PortOptions& options, Clock& clock);

// The interface path the simulated cart of the number-th --simulate is listed under.
std::string SimCartPath(std::size_t number);

}  // namespace zr
