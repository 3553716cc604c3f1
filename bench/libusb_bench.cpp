// The cart link over the libusb port against the umockdev-emulated cart, beside
// a bare libusb loop making the same transfers on the same emulation, so that
// the port's own cost shows as a ratio.

#include <libusb.h>

#include <chrono>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "link/cart_link.h"
#include "sim/sim_cart.h"
#include "umockdev_bed.h"
#include "usb/libusb_port.h"

namespace zr::bench {
namespace {

constexpr std::size_t kBlocks = 512;  // 1 MiB

class NullLog final : public LogSink {
public:
    void LogLine(std::string_view) override {}
};

struct Run {
    std::chrono::nanoseconds host{0};
    Clock::Duration link{0};
};

// A simulated cart behind a fresh umockdev test bed.
struct EmulatedCart {
    sim::SimCart cart{sim::SimOptions{}};
    usbbed::UmockdevBed bed{cart};

    EmulatedCart()
    {
        if (!bed.Ok())
            throw std::runtime_error("umockdev test bed: " + bed.Error());
    }
    Clock::Duration LinkTime() { return bed.WithCart([](sim::SimCart& c) { return c.ModelledLinkTime(); }); }
};

Run LinkRun()
{
    EmulatedCart emulated;
    Run run;
    {
        LibusbPort port;
        NullLog log;
        CartLink link(port, log);
        if (!link.ConnectCart())
            throw std::runtime_error("the emulated cart did not open: " + port.LastErrorText());
        const auto before = emulated.LinkTime();
        const auto start = std::chrono::steady_clock::now();
        link.SetCartAddress(0);
        for (std::size_t i = 0; i < kBlocks; ++i)
            if (!link.ReceiveBlock(CmdReadRom, link.BlockBuffer.data()).Moved(BlockSize))
                throw std::runtime_error("a block did not arrive");
        run.host = std::chrono::steady_clock::now() - start;
        run.link = emulated.LinkTime() - before;
    }
    return run;
}

Run RawRun()
{
    EmulatedCart emulated;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        throw std::runtime_error("libusb_init failed");
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(ctx, kCartVendorId, kCartProductId);
    if (!handle || libusb_claim_interface(handle, 0) != 0) {
        if (handle)
            libusb_close(handle);
        libusb_exit(ctx);
        throw std::runtime_error("the emulated cart did not open with bare libusb");
    }
    unsigned char command = CmdSetAddress;
    unsigned char packet[PacketSize];
    FillAddressPacket(packet, 0);
    unsigned char block[BlockSize];
    int moved = 0;
    bool ok = true;
    const auto out = [&](unsigned char* data, int n) {
        ok = ok && libusb_bulk_transfer(handle, usbbed::kCartOutEndpoint, data, n, &moved, 5000) == 0 && moved == n;
    };
    const auto before = emulated.LinkTime();
    const auto start = std::chrono::steady_clock::now();
    out(&command, 1);
    out(packet, PacketSize);
    for (std::size_t i = 0; i < kBlocks && ok; ++i) {
        command = CmdReadRom;
        out(&command, 1);
        ok = ok && libusb_bulk_transfer(handle, usbbed::kCartInEndpoint, block, BlockSize, &moved, 5000) == 0 &&
             moved == static_cast<int>(BlockSize);
    }
    Run run;
    run.host = std::chrono::steady_clock::now() - start;
    run.link = emulated.LinkTime() - before;
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(ctx);
    if (!ok)
        throw std::runtime_error("a bare libusb transfer failed");
    return run;
}

}  // namespace

void RunLibusbFigures(const Settings& s)
{
    std::vector<std::chrono::nanoseconds> linkHosts, rawHosts;
    Clock::Duration linkTime{0}, rawTime{0};
    // Interleaved, so that a change in the machine's load touches both alike.
    for (int i = 0; i < s.runs; ++i) {
        const Run l = LinkRun();
        linkHosts.push_back(l.host);
        linkTime = l.link;
        const Run r = RawRun();
        rawHosts.push_back(r.host);
        rawTime = r.link;
    }
    const auto linkMedian = Median(linkHosts);
    const auto rawMedian = Median(rawHosts);
    Emit(TransferFigure("libusb-read-rom-1MiB", linkMedian, kBlocks, linkTime));
    Emit(TransferFigure("raw-libusb-read-rom-1MiB", rawMedian, kBlocks, rawTime));
    Emit({"libusb-port-ratio", double(linkMedian.count()) / double(rawMedian.count()), "x"});
}

}  // namespace zr::bench
