// The command line as a user runs it: whole zrcart processes on the simulated
// cart. With timing none, a block's host cost is the difference between a run
// of N blocks and the same command moving none, divided by N, so that process
// start and the simulated cart's own set-up are not charged to the blocks.
// With timing fullspeed, the whole process's wall time beside the link time
// of its traffic, and its CPU time per second.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "core/checksum.h"
#include "link/cart_link.h"
#include "ops/operations.h"
#include "process_probe.h"
#include "quiet_frame.h"
#include "sim/sim_cart.h"
#include "usb/sim_port.h"

namespace zr::bench {
namespace {

// The modelled full-speed link time of one operation's traffic, from the
// simulated cart's own total: the same operation run in process.
Clock::Duration ModelledLinkTime(MemoryKind kind, bool write, const std::string& sizeText, const std::string& file)
{
    ManualClock clock;
    sim::SimOptions options;
    options.clock = &clock;
    sim::SimCart cart(options);
    SimPort port(cart);
    QuietFrame frame(kind, sizeText, file, clock);
    CartLink link(port, frame);
    const Outcome outcome = (write ? Write(frame, link) : Read(frame, link)).outcome;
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

void MeasurePaced(const Settings& s, const std::string& name, const std::vector<std::string>& args,
                  const std::string& fresh, Clock::Duration link)
{
    std::vector<PacedRun> paced;
    for (const ProcessRun& run : RunTimes(s, args, fresh, s.pacedRuns))
        paced.push_back({run.wall, link, run.cpu});
    EmitPaced(name, paced, 1.003, 2.0);
}

void WriteFile(const std::string& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>((i * 7 + (i >> 11)) & 0xFF));
}

}  // namespace

void RunCliFigures(const Settings& s)
{
    const std::string dump = s.work + "/cli-dump.zr";
    const std::string image = s.work + "/cli-image.bin";
    const std::string image64 = s.work + "/cli-image-64MiB.bin";
    const std::string empty = s.work + "/cli-empty.bin";
    WriteFile(image, 8 * 1024 * 1024);
    WriteFile(empty, 0);
    const auto zr = [&](std::vector<std::string> args, const char* timing = "--sim-timing=none") {
        args.insert(args.begin(), {s.zrcart, "--simulate", timing});
        return args;
    };
    constexpr double kBlockTargetUs = 5;

    if (s.Wants("cli-read-rom-8MiB")) {
        const auto full = MedianWall(s, zr({"read", "rom", "--size", "8388608", "-o", dump}), dump);
        const auto none = MedianWall(s, zr({"read", "rom", "--size", "0", "-o", dump}), dump);
        Emit(TransferFigure("cli-read-rom-8MiB", full - none, kRomSpanBlocks,
                            ModelledLinkTime(MemoryKind::Rom, false, "8388608", dump), kBlockTargetUs));
    }
    if (s.Wants("cli-write-rom-8MiB")) {
        // The write alone, as before writes verified by default.
        const auto full = MedianWall(s, zr({"write", "rom", image, "--no-verify"}), "");
        const auto none = MedianWall(s, zr({"write", "sram", empty, "--no-verify"}), "");
        Emit(TransferFigure("cli-write-rom-8MiB", full - none, kRomSpanBlocks,
                            ModelledLinkTime(MemoryKind::Rom, true, "", image), kBlockTargetUs));
    }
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
    if (s.Wants("cli-read-rom-8MiB-fullspeed"))
        MeasurePaced(s, "cli-read-rom-8MiB-fullspeed",
                     zr({"read", "rom", "--size", "8388608", "-o", dump}, "--sim-timing=fullspeed"), dump,
                     ModelledLinkTime(MemoryKind::Rom, false, "8388608", dump));
    if (s.Wants("cli-write-rom-8MiB-fullspeed"))
        MeasurePaced(s, "cli-write-rom-8MiB-fullspeed",
                     zr({"write", "rom", image, "--no-verify"}, "--sim-timing=fullspeed"), "",
                     ModelledLinkTime(MemoryKind::Rom, true, "", image));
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
    std::filesystem::remove(dump);
}

}  // namespace zr::bench
