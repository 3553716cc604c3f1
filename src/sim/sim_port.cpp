/*
 * Carries out the UsbPort operations on a SimCart in the same process. Open hands out a handle and
 * notes the pipe's direction and the cart's current attachment; single and queued transfers alike
 * go through In or Out, which look the handle up and check both before the cart sees the transfer.
 * Open alone sets lastOpenError_, while lastErrorText_ is shared by opens and transfers and tells
 * of the latest one. The cart is held by reference and must outlive the port, whose destructor
 * still closes the open pipes on it.
 */
#include "sim/sim_port.h"

#include <algorithm>

#include "link/interface_path.h"

namespace zr {

SimPort::SimPort(sim::SimCart& cart, std::size_t number) : cart_(cart), path_(InterfacePath(number)) {}

SimPort::~SimPort()
{
    for (const auto& pipe : open_)
        cart_.ClosePipe(pipe.in ? kPipeInSuffix : kPipeOutSuffix);
}

std::string SimPort::InterfacePath(std::size_t number)
{
    return CartInterfacePath("sim-" + std::to_string(number));
}

std::vector<std::string> SimPort::ListInterfacePaths()
{
    if (!cart_.Present())
        return {};
    return {path_};
}

std::vector<DiagnosisLine> SimPort::Diagnose(const std::string& cartPath)
{
    // A caller that passes a path gets the line below even when the cart is no longer present; the
    // unplugged answer is for a search that found nothing.
    if (cartPath.empty() && !cart_.Present())
        return {{false, "the simulated cart is unplugged",
                 "it was started with the fault absent or unplug (--sim-fault): leave that out; or its "
                 "folder holds the file " + std::string(sim::kUnpluggedFileName) + ": remove it"}};
    // No device node, rule or driver stands between this program and the simulated cart.
    return {{true, "the simulated cart needs no device node, udev rule or driver", ""}};
}

PipeHandle SimPort::Open(const std::string& path)
{
    const std::string& base = path_;
    // Only the cart's own path plus a suffix will do. The length is measured with the IN suffix
    // for both directions, which relies on the two suffixes being equally long; which one it is
    // gets checked below.
    const bool underCart = path.size() == base.size() + kPipeInSuffix.size() && path.compare(0, base.size(), base) == 0;
    const std::string_view suffix = underCart ? std::string_view(path).substr(base.size()) : std::string_view();
    if (!underCart || (suffix != kPipeInSuffix && suffix != kPipeOutSuffix)) {
        lastOpenError_ = PortError::NotFound;
        lastErrorText_ = "no simulated pipe " + path;
        return kInvalidPipe;
    }
    if (!cart_.OpenPipe(suffix)) {
        // Busy is asked before Present, here and for the text, so a folder held by another process
        // is not reported as an unplugged cart.
        lastOpenError_ = cart_.Busy() ? PortError::Busy : PortError::NotFound;
        lastErrorText_ = cart_.Busy()       ? "another process uses the simulated cart's folder"
                         : !cart_.Present() ? "the simulated cart is unplugged"
                                            : "the simulated cart does not open " + std::string(suffix);
        return kInvalidPipe;
    }
    // Handles count up and are not reused after Close, so an old one cannot come to mean a pipe
    // opened later.
    const PipeHandle handle = nextHandle_++;
    open_.push_back({handle, suffix == kPipeInSuffix, cart_.Attachment()});
    lastOpenError_ = PortError::None;
    lastErrorText_.clear();
    return handle;
}

std::vector<SimPort::OpenPipe>::iterator SimPort::Find(PipeHandle pipe)
{
    return std::find_if(open_.begin(), open_.end(), [&](const OpenPipe& p) { return p.handle == pipe; });
}

TransferResult SimPort::Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n)
{
    return In(pipe, dst, n, sim::Submit::AfterReturn);
}

TransferResult SimPort::Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n)
{
    return Out(pipe, src, n, sim::Submit::AfterReturn);
}

QueuedResults SimPort::WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                      const std::uint8_t* second, std::size_t secondSize)
{
    // The first result must be known before the second transfer is submitted, because it decides
    // between Queued and AfterReturn.
    const TransferResult a = Out(pipe, first, firstSize, sim::Submit::AfterReturn);
    // After a failed first one the second goes on its own, as a real port carries it out again.
    return {a, Out(pipe, second, secondSize, a.ok ? sim::Submit::Queued : sim::Submit::AfterReturn)};
}

QueuedResults SimPort::WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                     std::uint8_t* dst, std::size_t size)
{
    const TransferResult a = Out(out, first, firstSize, sim::Submit::AfterReturn);
    // The read is tried even after a failed write, and lastErrorText_ then tells of the read
    // alone; the write's failure is in the first result.
    return {a, In(in, dst, size, a.ok ? sim::Submit::Queued : sim::Submit::AfterReturn)};
}

TransferResult SimPort::In(PipeHandle pipe, std::uint8_t* dst, std::size_t n, sim::Submit submit)
{
    const auto it = Find(pipe);
    if (it == open_.end() || !it->in) {
        lastErrorText_ = it == open_.end() ? "read on a pipe that is not open" : "read on the OUT pipe";
        return {false, 0, PortError::Other};
    }
    // Compared at every transfer: a handle opened in attachment 1 answers Disconnected once the
    // cart is in attachment 2, until the caller opens the pipe again.
    if (it->attachment != cart_.Attachment())
        return Gone();
    const TransferResult r = cart_.In(dst, n, timeout_, submit);
    lastErrorText_ = r.ok ? "" : PortErrorText(r.error);
    return r;
}

TransferResult SimPort::Out(PipeHandle pipe, const std::uint8_t* src, std::size_t n, sim::Submit submit)
{
    const auto it = Find(pipe);
    if (it == open_.end() || it->in) {
        lastErrorText_ = it == open_.end() ? "write on a pipe that is not open" : "write on the IN pipe";
        return {false, 0, PortError::Other};
    }
    if (it->attachment != cart_.Attachment())
        return Gone();
    // timeout_ applies to each transfer separately, so a queued pair may take up to two of them.
    const TransferResult r = cart_.Out(src, n, timeout_, submit);
    lastErrorText_ = r.ok ? "" : PortErrorText(r.error);
    return r;
}

// A pipe of the cart as it was before an unplug: a real port's handle is dead after a replug.
TransferResult SimPort::Gone()
{
    lastErrorText_ = PortErrorText(PortError::Disconnected);
    return {false, 0, PortError::Disconnected};
}

void SimPort::Close(PipeHandle pipe)
{
    const auto it = Find(pipe);
    // An unknown handle is ignored, so closing twice does nothing the second time.
    if (it == open_.end())
        return;
    cart_.ClosePipe(it->in ? kPipeInSuffix : kPipeOutSuffix);
    // Dropping the entry also keeps the destructor from closing this pipe again.
    open_.erase(it);
}

}  // namespace zr
