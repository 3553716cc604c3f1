#include "sim/sim_cart.h"

#include <system_error>

#include "link/protocol.h"
#include "sim/sim_firmware.h"
#include "sim/sim_trace.h"

namespace zr::sim {

struct SimCart::Impl {
    explicit Impl(SimOptions options)
        : clock(options.clock ? *options.clock : SystemClock()),
          trace(options.traceFile),
          memories(StartMemories(options, trace)),
          faults(std::move(options.faults), trace),
          bus(options.timing, clock),
          firmware(memories, faults, trace, clock, options.eraseTime)
    {
        if (options.folder)
            unpluggedMark = *options.folder / kUnpluggedFileName;
    }

    // The trace is there first, so that a trace that cannot be written leaves
    // no folder behind; a cart that does not start leaves no trace file.
    static Memories StartMemories(const SimOptions& options, sim::Trace& trace)
    {
        try {
            // The two sizes count just for memories without a folder; files in a folder have the
            // fixed cart sizes.
            return Memories(options.folder, options.romSize, options.sramSize);
        } catch (...) {
            trace.Discard();
            throw;
        }
    }

    // The faults every transfer call meets before it reaches the firmware:
    // a failed result when one takes the call.
    std::optional<TransferResult> Intercept(std::string_view dir, Clock::Duration timeout)
    {
        PortError error = faults.TakeCall();
        if (error == PortError::None && unpluggedMark && ++transfersSinceLook >= kTransfersPerLook) {
            transfersSinceLook = 0;
            LookForUnplug();
        }
        if (error == PortError::None && hotUnplugged)
            error = PortError::Disconnected;
        if (error == PortError::None)
            return std::nullopt;
        if (error == PortError::Timeout)
            clock.SleepFor(timeout);  // stalled: the host waits out its time bound
        firmware.Abandon();           // the host gave up on this exchange
        trace.Transfer(dir, nullptr, 0);
        return TransferResult{false, 0, error};
    }

    TransferResult Out(const std::uint8_t* src, std::size_t n, Clock::Duration timeout, Submit submit)
    {
        if (auto failed = Intercept("OUT", timeout))
            return *failed;
        firmware.Settle();
        // A short OUT still succeeds, with the smaller count; the firmware sees just those bytes
        // and records a payload of wrong size.
        const std::size_t moved = faults.Limit(n);
        bus.Pace(moved, submit);
        trace.Transfer("OUT", src, moved);
        firmware.Receive(src, moved);
        return TransferResult{true, moved, PortError::None};
    }

    TransferResult In(std::uint8_t* dst, std::size_t n, Clock::Duration timeout, Submit submit)
    {
        if (auto failed = Intercept("IN", timeout))
            return *failed;
        firmware.Settle();
        Firmware::InReply reply = firmware.ReplyToIn(n);
        if (!reply.command) {
            // Nothing to send: the device would only NAK until the host gives up.
            if (reply.error == PortError::Timeout)
                clock.SleepFor(timeout);
            // The transfer is traced before its problem is recorded, so the error line follows the
            // transfer it belongs to.
            trace.Transfer("IN", nullptr, 0);
            firmware.Record(std::move(reply.problem));
            return TransferResult{false, 0, reply.error};
        }
        const std::size_t moved = faults.Limit(n);
        // The command runs in full even when fewer bytes move, so the cart's address advances by a
        // whole block after a short read.
        firmware.Send(*reply.command, dst, moved);
        bus.Pace(moved, submit);
        trace.Transfer("IN", dst, moved);
        return TransferResult{true, moved, PortError::None};
    }

    // The unplugged file, looked at whenever the port lists or opens, and
    // during transfers once per kTransfersPerLook calls: a file system call
    // per block would cost more than the block itself with timing none.
    void LookForUnplug()
    {
        if (!unpluggedMark)
            return;
        std::error_code ec;
        const bool there = std::filesystem::exists(*unpluggedMark, ec);
        if (there == hotUnplugged)
            return;
        hotUnplugged = there;
        if (there) {
            ++attachment;
            firmware.Abandon();  // a replugged cart starts with no command waiting
        }
        trace.Line(there ? "unplugged" : "plugged in");
    }

    static constexpr unsigned kTransfersPerLook = 64;  // at full speed about 0.1 s

    Clock& clock;
    sim::Trace trace;
    Memories memories;
    Faults faults;
    Bus bus;
    Firmware firmware;
    int openIn = 0;
    int openOut = 0;
    std::optional<std::filesystem::path> unpluggedMark;
    bool hotUnplugged = false;
    std::uint64_t attachment = 1;
    unsigned transfersSinceLook = 0;
};

SimCart::SimCart(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimCart::~SimCart() = default;

bool SimCart::Present() const
{
    impl_->LookForUnplug();
    return impl_->faults.Present() && !impl_->hotUnplugged;
}

std::uint64_t SimCart::Attachment() const { return impl_->attachment; }

bool SimCart::Busy() const { return impl_->memories.busy; }

bool SimCart::OpenPipe(std::string_view suffix)
{
    Impl& s = *impl_;
    s.LookForUnplug();
    const bool ok = (suffix == kPipeInSuffix || suffix == kPipeOutSuffix) && !s.memories.busy && !s.hotUnplugged &&
                    !s.faults.RefusesOpen(suffix);
    s.trace.Line("open " + std::string(suffix) + (ok ? " ok" : " fail"));
    if (ok)
        ++(suffix == kPipeInSuffix ? s.openIn : s.openOut);
    return ok;
}

void SimCart::ClosePipe(std::string_view suffix)
{
    Impl& s = *impl_;
    s.trace.Line("close " + std::string(suffix));
    int& count = suffix == kPipeInSuffix ? s.openIn : s.openOut;
    // An unknown suffix changes no count, and a close without an open does not take one below
    // zero.
    if ((suffix == kPipeInSuffix || suffix == kPipeOutSuffix) && count > 0)
        --count;
}

int SimCart::OpenPipeCount(std::string_view suffix) const
{
    if (suffix == kPipeInSuffix)
        return impl_->openIn;
    if (suffix == kPipeOutSuffix)
        return impl_->openOut;
    return 0;
}

TransferResult SimCart::Out(const std::uint8_t* src, std::size_t n, Clock::Duration timeout, Submit submit)
{
    return impl_->Out(src, n, timeout, submit);
}

TransferResult SimCart::In(std::uint8_t* dst, std::size_t n, Clock::Duration timeout, Submit submit)
{
    return impl_->In(dst, n, timeout, submit);
}

std::span<std::uint8_t> SimCart::Rom()
{
    // Applies a finished erase first, so the caller sees 0xFF rather than the old bytes. The span
    // is a view of the cart's own memory, not a copy.
    impl_->firmware.Settle();
    return impl_->memories.rom.Span();
}

std::span<std::uint8_t> SimCart::Sram() { return impl_->memories.sram.Span(); }

bool SimCart::EraseInProgress() const { return impl_->firmware.EraseRunning(); }

// Includes the calls that a fault made fail.
std::uint64_t SimCart::TransferCount() const { return impl_->faults.Calls(); }

Clock::Duration SimCart::ModelledLinkTime() const { return impl_->bus.ModelledTime(); }

const std::vector<std::string>& SimCart::ProtocolErrors() const { return impl_->firmware.Errors(); }


}  // namespace zr::sim
