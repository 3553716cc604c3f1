// The command line as a user runs it: whole zrcart processes on the simulated
// cart. With timing none, a block's host cost is the difference between a run
// of N blocks and the same command moving none, divided by N, so that process
// start and the simulated cart's own set-up are not charged to the blocks.
// With timing fullspeed, the whole process's wall time beside the link time
// of its traffic, and its CPU time per second.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "core/checksum.h"
#include "link/cart_link.h"
#include "ops/operations.h"
#include "process_probe.h"
#include "quiet_frame.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "support/forwarding_port.h"

namespace zr::bench {
namespace {

// The modelled full-speed link time of one operation's traffic, from the
// simulated cart's own total: the same operation run in process, with each
// command and its payload queued (--queue) or in turn.
Clock::Duration ModelledLinkTime(MemoryKind kind, bool write, const std::string& sizeText, const std::string& file,
                                 bool queued = false)
{
    ManualClock clock;
    sim::SimOptions options;
    options.clock = &clock;
    sim::SimCart cart(options);
    SimPort port(cart);
    QuietFrame frame(kind, sizeText, file, clock);
    CartLink link(port, frame);
    link.SetQueued(queued);
    const Outcome outcome = write ? Write(frame, link).outcome : Read(frame, link).outcome;
    if (outcome != Outcome::Done)
        throw std::runtime_error("in-process run failed: " + frame.LastLog());
    return cart.ModelledLinkTime();
}

std::vector<ProcessRun> RunTimes(const Settings& s, const std::vector<std::string>& args, const std::string& fresh,
                                 int count = 0)
{
    std::vector<ProcessRun> runs;
    for (int i = 0; i < (count > 0 ? count : s.runs); ++i) {
        if (!fresh.empty())
            std::filesystem::remove(fresh);  // a new file each time, as a first dump would be
        runs.push_back(RunProcess(args));
        if (runs.back().exitStatus != 0)
            throw std::runtime_error("zrcart exited with status " + std::to_string(runs.back().exitStatus));
    }
    return runs;
}

std::chrono::nanoseconds MedianWall(const Settings& s, const std::vector<std::string>& args, const std::string& fresh)
{
    std::vector<std::chrono::nanoseconds> walls;
    for (const ProcessRun& run : RunTimes(s, args, fresh))
        walls.push_back(run.wall);
    return Median(walls);
}

long MedianRss(const Settings& s, const std::vector<std::string>& args, const std::string& fresh)
{
    std::vector<long> rss;
    for (const ProcessRun& run : RunTimes(s, args, fresh))
        rss.push_back(run.maxRssKiB);
    return Median(rss);
}

// floor names the floor's paced rows; "" for the floor's own run.
void MeasurePaced(const Settings& s, const std::string& name, const std::vector<std::string>& args,
                  const std::string& fresh, Clock::Duration link, const std::string& floor)
{
    std::vector<PacedRun> paced;
    for (const ProcessRun& run : RunTimes(s, args, fresh, s.pacedRuns))
        paced.push_back({run.wall, link, run.cpu});
    EmitPaced(name, paced, floor.empty() ? -1 : 1.001, 0.3, floor);
}

void WriteFile(const std::string& path, std::size_t size)
{
    std::vector<char> chunk(1 << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t at = 0; at < size; at += chunk.size()) {
        const std::size_t n = std::min(chunk.size(), size - at);
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = static_cast<char>(((at + i) * 7 + ((at + i) >> 11)) & 0xFF);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
    }
}

// Sends nothing anywhere; notes when the first block-sized transfer reaches the port.
class FirstBlockPort final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    std::optional<std::chrono::steady_clock::time_point> firstBlock;

    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        if (n == BlockSize && !firstBlock)
            firstBlock = std::chrono::steady_clock::now();
        return Inner().Write(pipe, src, n);
    }
};

// From the start of a write to its first block on the wire, in process, with
// an 8 MiB image in the page cache.
void MeasureFirstBlock(const Settings& s, const std::string& image)
{
    std::vector<std::chrono::nanoseconds> times;
    for (int i = 0; i < s.runs; ++i) {
        ManualClock clock;
        sim::SimOptions options;
        options.clock = &clock;
        sim::SimCart cart(options);
        SimPort sim(cart);
        FirstBlockPort port(sim);
        QuietFrame frame(MemoryKind::Rom, "", image, clock);
        CartLink link(port, frame);
        const auto start = std::chrono::steady_clock::now();
        if (Write(frame, link).outcome != Outcome::Done || !port.firstBlock)
            throw std::runtime_error("in-process write failed: " + frame.LastLog());
        times.push_back(*port.firstBlock - start);
    }
    Figure f{"write-first-block", std::chrono::duration<double, std::milli>(Median(times)).count(), "ms"};
    f.target = 2;
    Emit(f);
}

// Several carts in one `zrcart --all` process, each simulated in a folder of
// its own at the link's pace, against one cart alone (the same command
// without --all, its cart in a folder too), the runs of 1, 2 and 4 carts in
// turn so that the machine's load moves them alike. Wall time: the process's
// over the link time of one cart's traffic; CPU: the process's share divided
// by its carts; memory: the peak resident memory per cart beyond the first.
// Each simulated cart maps its 8 MiB ROM file and, as the dump reads it, keeps
// it resident in the process: that is the cart's memory, not the host's, so
// the targeted memory figure leaves the carts' folders' mappings out
// (`-rss`), and `-rss-whole` shows the peak with them.
void MeasureAllCarts(const Settings& s, const std::string& romSize, Clock::Duration link)
{
    const std::vector<int> counts = {1, 2, 4};
    std::vector<std::string> folders;
    for (int c = 1; c <= counts.back(); ++c) {
        const std::string folder = s.work + "/all-cart-" + std::to_string(c);
        // Made before the timed runs: the first use builds the demo image.
        if (RunProcess({s.zrcart, "--simulate=" + folder, "detect"}).exitStatus != 0)
            throw std::runtime_error("zrcart could not make the simulated cart in " + folder);
        folders.push_back(std::filesystem::canonical(folder).string());
    }
    const std::string out = s.work + "/all-out";
    struct Runs {
        std::vector<double> walls, cpus, own, whole;
    };
    std::map<int, Runs> runs;
    for (int i = 0; i < s.pacedRuns; ++i) {
        for (const int carts : counts) {
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            std::vector<std::string> args = {s.zrcart, "--sim-timing=fullspeed"};
            for (int c = 0; c < carts; ++c)
                args.push_back("--simulate=" + folders[static_cast<std::size_t>(c)]);
            if (carts > 1)
                args.push_back("--all");
            args.insert(args.end(), {"read", "rom", "--size", romSize, "-o", out + "/"});
            const ProcessRun run = RunSampled(args, folders);
            if (run.exitStatus != 0)
                throw std::runtime_error("zrcart --all exited with status " + std::to_string(run.exitStatus));
            if (std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()) != carts)
                throw std::runtime_error("zrcart --all did not write one dump per cart");
            Runs& r = runs[carts];
            const double wall = std::chrono::duration<double>(run.wall).count();
            r.walls.push_back(wall / std::chrono::duration<double>(link).count());
            r.cpus.push_back(100.0 * std::chrono::duration<double>(run.cpu).count() / wall / carts);
            r.own.push_back(double(run.peakOwnKiB));
            r.whole.push_back(double(run.maxRssKiB));
        }
    }
    std::filesystem::remove_all(out);

    const std::string alone = "cli-read-rom-8MiB-fullspeed-folder";
    const Runs& one = runs[1];
    // One cart alone, beside the same read on a cart kept in memory.
    Figure wall{alone + "-wall", Median(one.walls), "x link"};
    wall.floor = "cli-read-rom-8MiB-fullspeed-wall";
    Emit(wall);
    Figure cpu{alone + "-cpu", Median(one.cpus), "% core"};
    cpu.floor = "cli-read-rom-8MiB-fullspeed-cpu";
    cpu.bound = Bound::OverFloor;
    Emit(cpu);
    Emit({alone + "-rss", Median(one.own), "KiB"});
    Emit({alone + "-rss-whole", Median(one.whole), "KiB"});
    for (const int carts : {2, 4}) {
        const std::string name = "cli-all-read-rom-8MiB-fullspeed-" + std::to_string(carts) + "carts";
        const Runs& r = runs[carts];
        Figure w{name + "-wall", Median(r.walls), "x link"};
        w.floor = alone + "-wall";
        w.target = 1.002;
        w.bound = Bound::Ratio;
        Emit(w);
        Figure c{name + "-cpu", Median(r.cpus), "% core"};  // per cart
        c.floor = alone + "-cpu";
        c.target = 0.3;
        c.bound = Bound::OverFloor;
        Emit(c);
        // Per cart beyond the first.
        Figure own{name + "-rss", (Median(r.own) - Median(one.own)) / (carts - 1), "KiB"};
        own.target = 2048;
        Emit(own);
        Emit({name + "-rss-whole", (Median(r.whole) - Median(one.whole)) / (carts - 1), "KiB"});
    }
}

}  // namespace

void RunCliFigures(const Settings& s)
{
    const std::string dump = s.work + "/cli-dump.zr";
    const std::string image = s.work + "/cli-image.bin";
    const std::string image64 = s.work + "/cli-image-64MiB.bin";
    const std::string empty = s.work + "/cli-empty.bin";
    WriteFile(image, kRomSize);
    WriteFile(empty, 0);
    const auto zr = [&](std::vector<std::string> args, const char* timing = "--sim-timing=none") {
        args.insert(args.begin(), {s.zrcart, "--simulate", timing});
        return args;
    };
    const auto floor = [&](std::vector<std::string> args) {
        args.insert(args.begin(), s.floor);
        return args;
    };
    const std::string blocks = std::to_string(kRomSpanBlocks);
    const std::string romSize = std::to_string(kRomSize);
    // The command line's target: at most 5 % over its floor, block for block.
    constexpr double kCliOverFloor = 1.05;

    if (s.Wants("cli-read-rom-8MiB")) {
        const auto full = MedianWall(s, zr({"read", "rom", "--size", romSize, "-o", dump}), dump);
        const auto none = MedianWall(s, zr({"read", "rom", "--size", "0", "-o", dump}), dump);
        const auto floorFull = MedianWall(s, floor({"read", blocks, dump}), dump);
        const auto floorNone = MedianWall(s, floor({"read", "0", dump}), dump);
        const auto link = ModelledLinkTime(MemoryKind::Rom, false, romSize, dump);
        Emit(TransferFigure("floor-read-rom-8MiB", floorFull - floorNone, kRomSpanBlocks, link));
        Emit(TransferFigure("cli-read-rom-8MiB", full - none, kRomSpanBlocks, link, "floor-read-rom-8MiB",
                            kCliOverFloor));
    }
    if (s.Wants("cli-write-rom-8MiB")) {
        // The write alone, as before writes verified by default.
        const auto full = MedianWall(s, zr({"write", "rom", image, "--no-verify"}), "");
        const auto none = MedianWall(s, zr({"write", "sram", empty, "--no-verify", "--no-backup"}), "");
        const auto floorFull = MedianWall(s, floor({"write", blocks, image}), "");
        const auto floorNone = MedianWall(s, floor({"write", "0", image}), "");
        const auto link = ModelledLinkTime(MemoryKind::Rom, true, "", image);
        Emit(TransferFigure("floor-write-rom-8MiB", floorFull - floorNone, kRomSpanBlocks, link));
        Emit(TransferFigure("cli-write-rom-8MiB", full - none, kRomSpanBlocks, link, "floor-write-rom-8MiB",
                            kCliOverFloor));
    }
    if (s.Wants("write-first-block"))
        MeasureFirstBlock(s, image);
    if (s.Wants("checksums-per-block")) {
        // What the three sums cost zrcart per block, in process: part of the figures above.
        std::vector<std::uint8_t> block(BlockSize);
        std::vector<std::chrono::nanoseconds> times;
        for (int i = 0; i < s.runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            Checksums sums;
            for (std::size_t k = 0; k < kRomSpanBlocks; ++k) {
                block[0] = static_cast<std::uint8_t>(k);
                sums.Update(block.data(), block.size());
            }
            (void)sums.Result();
            times.push_back(std::chrono::steady_clock::now() - start);
        }
        Emit({"checksums-per-block", std::chrono::duration<double, std::micro>(Median(times)).count() / kRomSpanBlocks,
              "us"});
    }
    if (s.Wants("cli-read-rom-8MiB-fullspeed")) {
        const auto link = ModelledLinkTime(MemoryKind::Rom, false, romSize, dump);
        MeasurePaced(s, "floor-read-rom-8MiB-fullspeed", floor({"read", blocks, dump, "--paced"}), dump, link, "");
        MeasurePaced(s, "cli-read-rom-8MiB-fullspeed",
                     zr({"read", "rom", "--size", romSize, "-o", dump}, "--sim-timing=fullspeed"), dump, link,
                     "floor-read-rom-8MiB-fullspeed");
    }
    if (s.Wants("cli-write-rom-8MiB-fullspeed")) {
        const auto link = ModelledLinkTime(MemoryKind::Rom, true, "", image);
        MeasurePaced(s, "floor-write-rom-8MiB-fullspeed", floor({"write", blocks, image, "--paced"}), "", link, "");
        MeasurePaced(s, "cli-write-rom-8MiB-fullspeed",
                     zr({"write", "rom", image, "--no-verify"}, "--sim-timing=fullspeed"), "", link,
                     "floor-write-rom-8MiB-fullspeed");
    }
    // The link time the full-speed model gives 8 MiB, in turn and --queue:
    // 3 frames a block, and 2 with the command and its block in one go.
    for (const bool write : {false, true}) {
        const std::string name = std::string("link-") + (write ? "write" : "read") + "-rom-8MiB";
        if (!s.Wants(name))
            continue;
        const auto seconds = [](Clock::Duration d) { return std::chrono::duration<double>(d).count(); };
        const auto link = [&](bool queued) {
            return write ? ModelledLinkTime(MemoryKind::Rom, true, "", image, queued)
                         : ModelledLinkTime(MemoryKind::Rom, false, romSize, dump, queued);
        };
        Figure plain{name, seconds(link(false)), "s"};
        plain.target = 12.3;  // the default's pace does not change
        Emit(plain);
        Figure queued{name + "-queued", seconds(link(true)), "s"};
        queued.target = 8.3;
        queued.floor = name;
        Emit(queued);
    }
    if (s.Wants("cli-read-rom-8MiB-fullspeed-queued")) {
        // The process at the queued model's pace: wall time over its link time,
        // beside the floor's in turn. No target: the floor paces 3 frames a
        // block, so the same start-up over a shorter link time and the same
        // work per block in two thirds of the time read as more.
        const auto link = ModelledLinkTime(MemoryKind::Rom, false, romSize, dump, true);
        std::vector<PacedRun> paced;
        for (const ProcessRun& run :
             RunTimes(s, zr({"--queue", "read", "rom", "--size", romSize, "-o", dump}, "--sim-timing=fullspeed"),
                      dump, s.pacedRuns))
            paced.push_back({run.wall, link, run.cpu});
        EmitPaced("cli-read-rom-8MiB-fullspeed-queued", paced, -1, -1, "floor-read-rom-8MiB-fullspeed");
    }
    // Several carts at once, each its own zrcart process on its own simulated
    // cart at the link's pace: neither waits for the other, and each costs
    // the machine what one alone does.
    for (const int carts : {2, 4}) {
        const std::string name = "cli-read-rom-8MiB-fullspeed-" + std::to_string(carts) + "carts";
        if (!s.Wants(name))
            continue;
        const auto link = ModelledLinkTime(MemoryKind::Rom, false, romSize, dump);
        std::vector<double> walls, cpus;
        for (int i = 0; i < s.pacedRuns; ++i) {
            std::vector<std::vector<std::string>> argvs;
            for (int c = 0; c < carts; ++c) {
                const std::string own = dump + "." + std::to_string(c);
                std::filesystem::remove(own);
                argvs.push_back(zr({"read", "rom", "--size", romSize, "-o", own}, "--sim-timing=fullspeed"));
            }
            std::chrono::nanoseconds longest{0};
            for (const ProcessRun& run : RunTogether(argvs)) {
                if (run.exitStatus != 0)
                    throw std::runtime_error("zrcart exited with status " + std::to_string(run.exitStatus));
                longest = std::max(longest, run.wall);
                cpus.push_back(100.0 * std::chrono::duration<double>(run.cpu).count() /
                               std::chrono::duration<double>(run.wall).count());
            }
            walls.push_back(std::chrono::duration<double>(longest).count() /
                            std::chrono::duration<double>(link).count());
            for (int c = 0; c < carts; ++c)
                std::filesystem::remove(dump + "." + std::to_string(c));
        }
        Figure wall{name + "-wall", Median(walls), "x link"};
        wall.target = 1.001;
        wall.bound = Bound::Ratio;
        wall.floor = "cli-read-rom-8MiB-fullspeed-wall";
        Emit(wall);
        // Per process, against one cart alone.
        Figure cpu{name + "-cpu", Median(cpus), "% core"};
        cpu.target = 0.3;
        cpu.bound = Bound::OverFloor;
        cpu.floor = "cli-read-rom-8MiB-fullspeed-cpu";
        Emit(cpu);
    }
    if (s.Wants("cli-all-read-rom-8MiB-fullspeed"))
        MeasureAllCarts(s, romSize, ModelledLinkTime(MemoryKind::Rom, false, romSize, dump));
    if (s.Wants("rss-read")) {
        const double small = double(MedianRss(s, zr({"read", "rom", "--size", "1048576", "-o", dump}), dump));
        Emit({"rss-read-1MiB", small, "KiB"});
        Figure large{"rss-read-64MiB", double(MedianRss(s, zr({"read", "rom", "--size", "67108864", "-o", dump}), dump)),
                     "KiB"};
        large.target = small + 1024;  // the dump is streamed
        Emit(large);
    }
    if (s.Wants("rss-write")) {
        const double idle = double(MedianRss(s, zr({"detect"}), ""));
        Emit({"rss-idle", idle, "KiB"});
        Figure eight{"rss-write-rom-8MiB", double(MedianRss(s, zr({"write", "rom", image, "--no-verify"}), "")),
                     "KiB"};
        eight.target = idle + 8 * 1024 + 4 * 1024;  // the image held once, and little else
        Emit(eight);
        WriteFile(image64, 64 * 1024 * 1024);
        Figure large{"rss-write-rom-64MiB",
                     double(MedianRss(s, zr({"write", "rom", image64, "--no-verify"}), "")), "KiB"};
        large.target = eight.value + 1024;  // only the ROM's 8 MiB of the file are read
        Emit(large);
        std::filesystem::remove(image64);
    }
    if (s.Wants("rss-write-sram")) {
        // The SRAM image is read as it is sent: memory stays flat in its size.
        const std::string sram = s.work + "/cli-sram.bin";
        WriteFile(sram, kSramSize);
        const double small = double(MedianRss(s, zr({"write", "sram", sram, "--no-verify", "--no-backup"}), ""));
        Emit({"rss-write-sram-32KiB", small, "KiB"});
        for (const std::size_t mib : {64, 256}) {
            WriteFile(sram, mib * 1024 * 1024);
            Figure f{"rss-write-sram-" + std::to_string(mib) + "MiB",
                     double(MedianRss(s, zr({"write", "sram", sram, "--no-verify", "--no-backup"}), "")), "KiB"};
            f.target = small + 1024;
            Emit(f);
        }
        std::filesystem::remove(sram);
    }
    std::filesystem::remove(dump);
}

}  // namespace zr::bench
