#include "setup/make_port.h"

#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "usb/chosen_device_port.h"
#include "usb/system_port.h"

namespace zr {

PortBundle::PortBundle() = default;
PortBundle::~PortBundle() = default;
PortBundle::PortBundle(PortBundle&&) noexcept = default;
PortBundle& PortBundle::operator=(PortBundle&&) noexcept = default;

PortBundle MakePort(const PortOptions& options, Clock& clock)
{
    PortBundle bundle;
    if (options.sim.simulate) {
        bundle.cart = std::make_unique<sim::SimCart>(sim::CartOptions(options.sim, clock));
        bundle.port = std::make_unique<SimPort>(*bundle.cart, options.sim.number);
    } else {
        bundle.port = MakeSystemPort();
    }
    if (options.device)
        bundle.port = std::make_unique<ChosenDevicePort>(std::move(bundle.port), *options.device);
    bundle.port->SetTimeout(options.timeout);
    return bundle;
}

}  // namespace zr

namespace zr {

std::string SimCartPath(std::size_t number)
{
    return SimPort::InterfacePath(number);
}

}  // namespace zr
