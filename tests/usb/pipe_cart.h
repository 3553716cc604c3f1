#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_cart.h"

namespace zr::pipebed {

// How the stand-in below serves the host.
struct PipeCartOptions {
    // After the host's n-th message on "\PIPE01" (from 1; 0 never) the pipe
    // takes nothing more until the host opens it again: the next write
    // never completes, as on a cart that no longer reads its endpoint.
    std::uint64_t holdAfter = 0;
};

// A stand-in for the cart's Windows driver: the two pipes "\PIPE00" and
// "\PIPE01" of one interface path are Windows named pipes
// (\\.\pipe\<unique>\usb#vid_03eb&pid_0004#pipe-1#{...}), served by a thread
// of their own that runs the simulated cart. Every message the host writes to
// "\PIPE01" is one transfer to the cart, complete when the cart has taken it
// (the pipe buffers nothing); a command that asks for data is answered at
// once with one message on "\PIPE00", which the host then reads. When the
// cart goes away (unplug), every pipe closes and none opens again.
class PipeCart {
public:
    explicit PipeCart(sim::SimCart& cart, PipeCartOptions options = {});
    ~PipeCart();
    PipeCart(const PipeCart&) = delete;
    PipeCart& operator=(const PipeCart&) = delete;

    bool Ok() const;
    std::string Error() const;

    // The interface path the pipes are served under.
    std::string InterfacePath() const;
    // What a platform listing would give: the path while the cart is present.
    std::vector<std::string> Listed() const;
    // Runs f on the cart while the server thread leaves it alone.
    void WithCart(const std::function<void(sim::SimCart&)>& f) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The two pipes of an interface path, each admitting one client and already
// opened by another program: as a cart looks that someone else holds.
class HeldPipes {
public:
    HeldPipes();
    ~HeldPipes();
    HeldPipes(const HeldPipes&) = delete;
    HeldPipes& operator=(const HeldPipes&) = delete;

    bool Ok() const { return ok_; }
    const std::string& InterfacePath() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
    void* handles_[4] = {};  // each pipe's server end, then the other program's end
};

}  // namespace zr::pipebed
