// The cart link over the libusb port against the umockdev-emulated cart, beside
// a bare libusb loop making the same transfers on the same emulation. Wall
// time is mostly the emulation's (its handler thread answers every request),
// so the port's own cost is taken on the calling thread alone: its CPU time
// and its heap allocations per transfer, beside the bare loop's; in turn and
// queued (each command byte and its block submitted back to back).

#include <dlfcn.h>
#include <libusb.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "link/cart_link.h"
#include "sim/sim_cart.h"
#include "umockdev_bed.h"
#include "usb/libusb_port.h"

namespace zr::bench {

// Heap allocations made on a thread that counts them (see alloc_counter.cpp).
long CountedAllocations();

namespace {

constexpr std::size_t kBlocks = 512;  // 1 MiB
// Command byte and block for each, and the start address with its command.
constexpr std::size_t kTransfers = 2 * kBlocks + 2;

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class NullLog final : public LogSink {
public:
    void LogLine(std::string_view) override {}
};

struct Run {
    std::chrono::nanoseconds host{0};
    Clock::Duration link{0};
    std::chrono::nanoseconds threadCpu{0};
    long allocations = 0;
};

// Marks the calling thread's part of a run: CPU time and allocations.
struct ThreadProbe {
    std::chrono::nanoseconds cpu = ThreadCpuTime();
    long allocations = CountedAllocations();
    void Into(Run& run) const
    {
        run.threadCpu = ThreadCpuTime() - cpu;
        run.allocations = CountedAllocations() - allocations;
    }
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

Run LinkRun(bool queued)
{
    EmulatedCart emulated;
    Run run;
    {
        LibusbPort port;
        NullLog log;
        CartLink link(port, log);
        if (!link.ConnectCart())
            throw std::runtime_error("the emulated cart did not open: " + port.LastErrorText());
        link.SetQueued(queued);
        const auto before = emulated.LinkTime();
        const auto start = std::chrono::steady_clock::now();
        const ThreadProbe probe;
        link.SetCartAddress(0);
        for (std::size_t i = 0; i < kBlocks; ++i)
            if (!link.ReceiveBlock(CmdReadRom).Moved(BlockSize))
                throw std::runtime_error("a block did not arrive");
        probe.Into(run);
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
    Run run;
    const ThreadProbe probe;
    out(&command, 1);
    out(packet, PacketSize);
    for (std::size_t i = 0; i < kBlocks && ok; ++i) {
        command = CmdReadRom;
        out(&command, 1);
        ok = ok && libusb_bulk_transfer(handle, usbbed::kCartInEndpoint, block, BlockSize, &moved, 5000) == 0 &&
             moved == static_cast<int>(BlockSize);
    }
    probe.Into(run);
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
    std::vector<std::chrono::nanoseconds> linkHosts, rawHosts, linkCpu, rawCpu, queuedHosts, queuedCpu;
    std::vector<long> linkAllocs, rawAllocs, queuedAllocs;
    Clock::Duration linkTime{0}, rawTime{0}, queuedTime{0};
    // Interleaved, so that a change in the machine's load touches all alike.
    for (int i = 0; i < s.runs; ++i) {
        const Run l = LinkRun(false);
        linkHosts.push_back(l.host);
        linkCpu.push_back(l.threadCpu);
        linkAllocs.push_back(l.allocations);
        linkTime = l.link;
        const Run q = LinkRun(true);
        queuedHosts.push_back(q.host);
        queuedCpu.push_back(q.threadCpu);
        queuedAllocs.push_back(q.allocations);
        queuedTime = q.link;
        const Run r = RawRun();
        rawHosts.push_back(r.host);
        rawCpu.push_back(r.threadCpu);
        rawAllocs.push_back(r.allocations);
        rawTime = r.link;
    }
    Emit(TransferFigure("libusb-read-rom-1MiB", Median(linkHosts), kBlocks, linkTime, "raw-libusb-read-rom-1MiB"));
    Emit(TransferFigure("raw-libusb-read-rom-1MiB", Median(rawHosts), kBlocks, rawTime));
    const auto perTransferUs = [](std::chrono::nanoseconds t) {
        return std::chrono::duration<double, std::micro>(t).count() / static_cast<double>(kTransfers);
    };
    const double rawUs = perTransferUs(Median(rawCpu));
    Emit({"raw-libusb-cpu-per-transfer", rawUs, "us"});
    Figure port{"libusb-port-cpu-per-transfer", perTransferUs(Median(linkCpu)), "us"};
    port.target = rawUs * 1.05;  // the port adds at most 5 % to libusb's own work
    Emit(port);
    const double rawAllocsPer = double(Median(rawAllocs)) / double(kTransfers);
    Emit({"raw-libusb-allocs-per-transfer", rawAllocsPer, "count"});
    Figure allocs{"libusb-port-allocs-per-transfer", double(Median(linkAllocs)) / double(kTransfers), "count"};
    // The port reuses its transfer: one allocation fewer than libusb's own
    // synchronous call, which makes a transfer every time.
    allocs.target = std::max(0.0, rawAllocsPer - 1);
    Emit(allocs);

    // Queued: the same transfers, two in flight at a time, on transfers the port made at open.
    Emit(TransferFigure("libusb-queued-read-rom-1MiB", Median(queuedHosts), kBlocks, queuedTime,
                        "raw-libusb-read-rom-1MiB"));
    Figure queuedPort{"libusb-queued-port-cpu-per-transfer", perTransferUs(Median(queuedCpu)), "us"};
    queuedPort.target = rawUs * 1.05;
    Emit(queuedPort);
    Figure queuedAllocsFigure{"libusb-queued-port-allocs-per-transfer",
                              double(Median(queuedAllocs)) / double(kTransfers), "count"};
    queuedAllocsFigure.target = allocs.target;
    Emit(queuedAllocsFigure);
}

}  // namespace zr::bench
