/*
 * Builds the port the program talks to: the system's own, one simulated cart's, or one that joins
 * several simulated carts. For several, MakePort calls itself once per cart and hands the bundles
 * to SimCartsPort, which gives out its own pipe handles and translates each back to a cart and
 * that cart's handle. Transfers go by the handle, the error queries by the cart last opened.
 */
#include "setup/make_port.h"

#include <vector>

#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "usb/chosen_device_port.h"
#include "usb/system_port.h"

namespace zr {

// Defined here, where sim::SimCart is complete: destroying a unique_ptr to it needs more than the
// header's declaration.
PortBundle::PortBundle() = default;
PortBundle::~PortBundle() = default;
PortBundle::PortBundle(PortBundle&&) noexcept = default;
PortBundle& PortBundle::operator=(PortBundle&&) noexcept = default;

namespace {

// Several simulated carts on one port, as one bus shows several carts: each
// listed under its own path, each pipe opened on its own cart.
class SimCartsPort final : public UsbPort {
public:
    // Needs at least one bundle, as the error queries and Diagnose index carts_ unchecked;
    // MakePort passes two or more.
    explicit SimCartsPort(std::vector<PortBundle> carts) : carts_(std::move(carts)) {}

    std::vector<std::string> ListInterfacePaths() override
    {
        std::vector<std::string> paths;
        for (const PortBundle& cart : carts_)
            for (std::string& path : cart.port->ListInterfacePaths())
                paths.push_back(std::move(path));
        return paths;
    }

    PipeHandle Open(const std::string& path) override
    {
        // A path that matches no cart goes to the first one's port. The added backslash keeps out
        // a cart whose path is only the beginning of another's.
        last_ = 0;
        for (std::size_t i = 0; i < carts_.size(); ++i)
            if (path.starts_with(SimCartPath(i + 1) + "\\"))
                last_ = i;
        // last_ is already set, so LastOpenError asks the right cart after a failure too.
        const PipeHandle inner = carts_[last_].port->Open(path);
        if (inner == kInvalidPipe)
            return kInvalidPipe;
        // Two inner ports may return the same handle, so callers get a number of this port's own.
        // Numbers are not used again: after 1 and 2, closing 1 still makes the next one 3.
        pipes_.push_back({next_, last_, inner});
        return next_++;
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        const Pipe* p = Find(pipe);
        return p ? Port(*p).Read(p->inner, dst, n) : TransferResult{false, 0, PortError::Other};
    }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        const Pipe* p = Find(pipe);
        return p ? Port(*p).Write(p->inner, src, n) : TransferResult{false, 0, PortError::Other};
    }
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override
    {
        const Pipe* p = Find(pipe);
        if (!p)
            return UsbPort::WriteThenWrite(pipe, first, firstSize, second, secondSize);
        return Port(*p).WriteThenWrite(p->inner, first, firstSize, second, secondSize);
    }
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override
    {
        const Pipe* o = Find(out);
        const Pipe* i = Find(in);
        // An inner port knows only its own pipes, so it gets the joined call only when both are on
        // its cart. Otherwise the base class takes it, with the outer handles.
        if (!o || !i || o->cart != i->cart)
            return UsbPort::WriteThenRead(out, first, firstSize, in, dst, size);
        return Port(*o).WriteThenRead(o->inner, first, firstSize, i->inner, dst, size);
    }
    void Close(PipeHandle pipe) override
    {
        if (const Pipe* p = Find(pipe)) {
            // Closed before the erase, which leaves p invalid.
            Port(*p).Close(p->inner);
            std::erase_if(pipes_, [pipe](const Pipe& q) { return q.outer == pipe; });
        }
    }
    PortError LastOpenError() const override { return carts_[last_].port->LastOpenError(); }
    std::string LastErrorText() const override { return carts_[last_].port->LastErrorText(); }
    void SetTimeout(std::chrono::milliseconds timeout) override
    {
        for (PortBundle& cart : carts_)
            cart.port->SetTimeout(timeout);
    }
    std::vector<DiagnosisLine> Diagnose(const std::string& cartPath) override
    {
        for (std::size_t i = 0; i < carts_.size(); ++i)
            if (!cartPath.empty() && cartPath == SimCartPath(i + 1))
                return carts_[i].port->Diagnose(cartPath);
        return carts_.front().port->Diagnose(cartPath);
    }

private:
    struct Pipe {
        PipeHandle outer;
        std::size_t cart;
        PipeHandle inner;
    };
    // The pointer holds only until Open or Close changes pipes_.
    const Pipe* Find(PipeHandle pipe) const
    {
        for (const Pipe& p : pipes_)
            if (p.outer == pipe)
                return &p;
        return nullptr;
    }
    UsbPort& Port(const Pipe& pipe) { return *carts_[pipe.cart].port; }

    std::vector<PortBundle> carts_;  // the first one's cart is the bundle's, which outlives this port
    std::vector<Pipe> pipes_;
    PipeHandle next_ = 1;
    std::size_t last_ = 0;  // the cart of the last open
};

}  // namespace

PortBundle MakePort(const PortOptions& options, Clock& clock)
{
    PortBundle bundle;
    if (const std::size_t carts = sim::SimCartCount(options.sim); carts > 1) {
        std::vector<PortBundle> each;
        for (std::size_t n = 1; n <= carts; ++n) {
            PortOptions one = options;
            // This must leave a single cart, or the call below would recurse without end. The
            // device choice is dropped because it is applied once, further down, to the joined
            // port.
            one.sim = sim::OneSimCart(options.sim, n);
            one.device.reset();
            one.moreDevices.clear();
            each.push_back(MakePort(one, clock));
        }
        // Taken out before the vector is moved away. Only the pointer moves: the cart keeps its
        // address, so the port already made on it still reaches it.
        bundle.cart = std::move(each.front().cart);
        bundle.port = std::make_unique<SimCartsPort>(std::move(each));
    } else if (options.sim.simulate) {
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
