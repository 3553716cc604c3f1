// zrcart-vm-bench --zrcart PATH [--controller uhci|xhci]... [--size BYTES] [--runs N] [--work DIR]
// The libusb port on a real kernel's usbfs and host controller: one boot of
// the vm test bed's machine per controller (both by default), where the
// guest runs bench/vm_scenario.sh: an 8 MiB ROM read and an 8 MiB ROM write,
// each without and with --queue in the same boot, in turn, --runs times.
// Prints the rows bench/run gathers (see figures.h): per controller,
// operation and mode, the median wall time of the zrcart process with the
// time per block as the cart's server saw the transfers start, and the
// process's CPU time per transfer (beside the same command moving no block).
// Then two carts on the same controller, read at once by one zrcart --all:
// the process's wall time against one cart alone, its CPU time per transfer,
// and each cart's own time from its first block to its last.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures.h"
#include "link/protocol.h"
#include "sim/sim_cart.h"
#include "vm/vm_bed.h"

#ifndef ZRCART_VM_BENCH_SCENARIO
#error "ZRCART_VM_BENCH_SCENARIO must name bench/vm_scenario.sh"
#endif

namespace {

namespace fs = std::filesystem;
using namespace zr;

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long StatusValue(const std::string& status, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(status, m, std::regex("(^| )" + key + "=([0-9]+)")))
        return std::stol(m[2]);
    return -1;
}

// One zrcart run in the guest: "wall user system" in seconds.
struct Times {
    double wall = 0, cpu = 0;
};

Times TimesOf(const fs::path& scratch, const std::string& name)
{
    const std::string rc = ReadText(scratch / (name + ".rc"));
    if (rc.empty() || std::atoi(rc.c_str()) != 0)
        throw std::runtime_error("zrcart " + name + " in the machine exited with status " +
                                 (rc.empty() ? std::string("(none)") : rc) + ": " + ReadText(scratch / (name + ".err")));
    std::istringstream in(ReadText(scratch / (name + ".time")));
    double wall = 0, user = 0, system = 0;
    if (!(in >> wall >> user >> system))
        throw std::runtime_error("no time for " + name);
    return {wall, user + system};
}

std::string SizeName(std::size_t bytes)
{
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + "MiB" : std::to_string(bytes >> 10) + "KiB";
}

void RunOn(vmbed::Controller controller, const std::string& zrcart, std::size_t size, int runs, const fs::path& work)
{
    const std::string ctl = vmbed::ControllerName(controller);
    const fs::path scratch = work / ("vm-bench-" + ctl);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::ofstream(scratch / "params") << "zrcart=" << zrcart << "\nsize=" << size << "\nruns=" << runs << "\n";
    {
        std::vector<char> image(kRomSize);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 7 + (i >> 11)) & 0xFF);
        std::ofstream(scratch / "image.bin", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    sim::SimCart cart(sim::SimOptions{});
    sim::SimCart second(sim::SimOptions{});
    vmbed::VmOptions vm;
    vm.controller = controller;
    vm.scratch = scratch;
    vm.script = ZRCART_VM_BENCH_SCENARIO;
    vm.moreCarts = {&second};
    const vmbed::VmRun run = vmbed::RunMachine(cart, vm);
    std::fprintf(stderr, "zrcart-vm-bench: %s: the boot took %.1f s\n", ctl.c_str(), run.seconds);
    if (!run.error.empty() || run.timedOut || run.guestStatus != 0 || !run.counters.error.empty()) {
        const std::string tail = run.console.size() > 3000 ? run.console.substr(run.console.size() - 3000) : run.console;
        throw std::runtime_error("the machine on " + ctl + " did not finish: " +
                                 (run.error.empty() ? run.counters.error : run.error) + (run.timedOut ? " (timed out)" : "") +
                                 "\n" + tail + "\n" + ReadText(scratch / "guest.log"));
    }

    for (const std::string op : {"read", "write"}) {
        const bool write = op == "write";
        const std::size_t bytes = write ? kRomSize : size;
        const std::size_t blocks = bytes / BlockSize;
        // Each block's command and payload, and the start address with its command.
        const double transfers = 2.0 * static_cast<double>(blocks) + 2;
        const std::string name = "vm-" + ctl + "-" + op + "-rom-" + SizeName(bytes);
        const std::string modelled = "link-" + op + "-rom-" + SizeName(bytes);
        for (const std::string mode : {"plain", "queued"}) {
            const bool queued = mode == "queued";
            std::vector<double> walls, cpus, perBlock;
            for (int r = 1; r <= runs; ++r) {
                const std::string run = mode + "-" + op + "-" + std::to_string(r);
                const Times full = TimesOf(scratch, run);
                const Times none = TimesOf(scratch, mode + "-" + op + "-none-" + std::to_string(r));
                walls.push_back(full.wall);
                cpus.push_back(std::max(0.0, full.cpu - none.cpu));
                // From the first transfer's start to the last one's.
                const std::string status = ReadText(scratch / (run + ".status"));
                const long spanUs = StatusValue(status, write ? "timed_out_span_us" : "timed_span_us");
                perBlock.push_back(spanUs > 0 ? static_cast<double>(spanUs) / static_cast<double>(blocks) : -1);
            }
            const std::string row = name + (queued ? "-queued" : "");
            bench::Figure wall{row, bench::Median(walls), "s"};
            wall.perBlockUs = bench::Median(perBlock);
            // In turn against the full-speed model's link time (wall over
            // it); queued against in turn on the same controller, block for block.
            wall.floor = queued ? name : (bytes == kRomSize ? modelled : "");
            bench::Emit(wall);
            bench::Figure cpu{row + "-cpu", 1e6 * bench::Median(cpus) / transfers, "us"};
            cpu.floor = queued ? name + "-cpu" : "";
            bench::Emit(cpu);
        }
    }

    // Two carts at once, against one alone (the plain read above).
    const std::size_t blocks = size / BlockSize;
    const double transfers = 2.0 * static_cast<double>(blocks) + 2;
    const std::string one = "vm-" + ctl + "-read-rom-" + SizeName(size);
    const std::string row = one + "-2carts";
    std::vector<double> walls, cpus, perBlock, cartSeconds[2], cartPerBlock[2];
    for (int r = 1; r <= runs; ++r) {
        const std::string name = "all-read-" + std::to_string(r);
        const Times full = TimesOf(scratch, name);
        const Times none = TimesOf(scratch, "all-read-none-" + std::to_string(r));
        walls.push_back(full.wall);
        cpus.push_back(std::max(0.0, full.cpu - none.cpu) / 2);
        double sum = 0;
        for (int c = 0; c < 2; ++c) {
            const std::string status = ReadText(scratch / (name + (c == 0 ? ".status" : ".status2")));
            const long spanUs = StatusValue(status, "timed_span_us");
            const long ins = StatusValue(status, "timed_ins");
            if (spanUs <= 0 || ins != static_cast<long>(blocks) + 1)
                throw std::runtime_error("cart " + std::to_string(c + 1) + " did not see the whole read in " + name +
                                         ": " + status);
            cartSeconds[c].push_back(static_cast<double>(spanUs) / 1e6);
            cartPerBlock[c].push_back(static_cast<double>(spanUs) / static_cast<double>(blocks));
            sum += static_cast<double>(spanUs) / static_cast<double>(blocks);
        }
        perBlock.push_back(sum / 2);
    }
    bench::Figure wall{row, bench::Median(walls), "s"};
    wall.perBlockUs = bench::Median(perBlock);
    wall.floor = one;
    bench::Emit(wall);
    bench::Figure cpu{row + "-cpu", 1e6 * bench::Median(cpus) / transfers, "us"};
    cpu.floor = one + "-cpu";
    bench::Emit(cpu);
    for (int c = 0; c < 2; ++c) {
        bench::Figure cartRow{row + "-cart" + std::to_string(c + 1), bench::Median(cartSeconds[c]), "s"};
        cartRow.perBlockUs = bench::Median(cartPerBlock[c]);
        cartRow.floor = one;
        bench::Emit(cartRow);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string zrcart;
    std::size_t size = kRomSize;
    fs::path work = fs::temp_directory_path();
    int runs = 3;
    std::vector<vmbed::Controller> controllers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zrcart-vm-bench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--zrcart")
            zrcart = value();
        else if (arg == "--size")
            size = std::stoul(value());
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--work")
            work = value();
        else if (arg == "--controller") {
            const std::string c = value();
            if (c != "uhci" && c != "xhci") {
                std::fprintf(stderr, "zrcart-vm-bench: --controller is uhci or xhci\n");
                return 2;
            }
            controllers.push_back(c == "uhci" ? vmbed::Controller::Uhci : vmbed::Controller::Xhci);
        } else {
            std::fprintf(stderr, "zrcart-vm-bench: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (zrcart.empty() || size == 0 || size % BlockSize != 0 || size > kRomSize) {
        std::fprintf(stderr, "usage: zrcart-vm-bench --zrcart PATH [--controller uhci|xhci]... [--size BYTES] [--runs N] [--work DIR]\n"
                             "  (--size: the read's, whole blocks up to 8 MiB)\n");
        return 2;
    }
    if (controllers.empty())
        controllers = {vmbed::Controller::Uhci, vmbed::Controller::Xhci};
    try {
        for (const vmbed::Controller c : controllers)
            RunOn(c, fs::absolute(zrcart).string(), size, runs, fs::absolute(work));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrcart-vm-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
