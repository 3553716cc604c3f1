// --queue changes only when the transfers reach the bus: every run here is
// made once in turn and once queued, and the two must leave the same log,
// messages, exit status, files, simulated memories and trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "cli/run_cli.h"
#include "core/clock.h"
#include "link/protocol.h"
#include "setup/make_port.h"
#include "support/pattern.h"
#include "support/forwarding_port.h"

namespace zr {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

using test::Pattern;

// Passes every call on, the queued ones too, and presses Ctrl-C as the
// given block payload (counted from 1, either way) goes to the port.
class CancelAtBlockPort final : public test::ForwardingPort {
public:
    CancelAtBlockPort(std::unique_ptr<UsbPort> inner, volatile std::sig_atomic_t& cancel, int atBlock)
        : ForwardingPort(std::move(inner)), cancel_(cancel), atBlock_(atBlock)
    {
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        Count(n);
        return Inner().Read(pipe, dst, n);
    }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        Count(n);
        return Inner().Write(pipe, src, n);
    }
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override
    {
        Count(secondSize);
        return Inner().WriteThenWrite(pipe, first, firstSize, second, secondSize);
    }
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override
    {
        Count(size);
        return Inner().WriteThenRead(out, first, firstSize, in, dst, size);
    }

private:
    void Count(std::size_t n)
    {
        if (n == BlockSize && ++blocks_ == atBlock_)
            cancel_ = 1;
    }
    volatile std::sig_atomic_t& cancel_;
    int atBlock_;
    int blocks_ = 0;
};

// What one run leaves: its streams (times of day masked), its exit status
// and every file in the folder, the dump and the simulated cart's trace
// among them (which holds every byte either way on the bus, in order).
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

std::string MaskTimes(const std::string& text)
{
    std::string masked;
    for (const std::string& line : test::SplitLines(text))
        masked += (line.rfind("Time", 0) == 0 ? std::string("Time ...") : line) + "\n";
    return masked;
}

class QueueCliTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return (folder / name).string(); }

    // Runs args from a folder holding only the image, once queued or not.
    Outcome RunOnce(std::vector<std::string> args, bool queued, int cancelAtBlock)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().filename() != "img.bin")
                std::filesystem::remove_all(entry.path());
        args.insert(args.begin(), {"--simulate", "--trace=" + At("trace.txt")});
        if (queued)
            args.insert(args.begin(), "--queue");
        cancel = 0;
        ManualClock clock;
        const auto run = test::RunCaught(args, clock, false, [&](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
            if (cancelAtBlock > 0)
                io.makePort = [this, cancelAtBlock](const PortOptions& options, Clock& c) {
                    PortBundle bundle = MakePort(options, c);
                    bundle.port = std::make_unique<CancelAtBlockPort>(std::move(bundle.port), cancel, cancelAtBlock);
                    return bundle;
                };
        });
        Outcome o{run.status, MaskTimes(run.out), MaskTimes(run.err), {}};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                o.files[std::filesystem::relative(entry.path(), folder.Path()).generic_string()] =
                    ReadBytes(entry.path());
        return o;
    }

    TempFolder folder;
    volatile std::sig_atomic_t cancel = 0;
};

TEST_F(QueueCliTest, QueuedRunsEndExactlyAsTheDefaultOnes)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;            // the same either way; checked so that a case shows what it means to
        int cancelAtBlock = 0;  // Ctrl-C as this block goes out
    };
    const std::vector<Case> cases = {
        {"detect", {"detect"}, 0},
        {"read rom", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 0},
        {"read sram", {"read", "sram", "--size", "8192", "-o", "d.ram"}, 0},
        // A whole ROM write sends 8 MiB; cut short, it shows the same in a fraction of the time.
        {"write rom, erased first, unplugged",
         {"--sim-erase-time=1", "--sim-fault=unplug@40", "write", "rom", "img.bin", "--erase"},
         1},
        {"write rom, a short block", {"--sim-fault=short@12", "write", "rom", "img.bin"}, 1},
        {"write sram", {"write", "sram", "img.bin", "--no-backup"}, 0},
        {"read rom, unplugged at a block", {"--sim-fault=unplug@20", "read", "rom", "--size", "32768", "-o", "d.zr"}, 1},
        {"read rom, unplugged at a command", {"--sim-fault=unplug@21", "read", "rom", "--size", "32768", "-o", "d.zr"}, 1},
        {"read rom, a command stalled", {"--sim-fault=stall@15", "read", "rom", "--size", "32768", "-o", "d.zr"}, 1},
        {"read rom, a short block", {"--sim-fault=short@22", "read", "rom", "--size", "32768", "-o", "d.zr"}, 1},
        {"read rom, a block stalled", {"--sim-fault=stall@16", "read", "rom", "--size", "32768", "-o", "d.zr"}, 1},
        {"write sram, unplugged", {"--sim-fault=unplug@14", "write", "sram", "img.bin", "--no-backup"}, 1},
        {"write sram, a short block", {"--sim-fault=short@8", "write", "sram", "img.bin", "--no-backup"}, 1},
        {"read rom, cancelled", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1, 5},
        {"write sram, cancelled", {"write", "sram", "img.bin", "--no-backup"}, 1, 3},
    };
    WriteBytes(At("img.bin"), Pattern(5 * 2048 + 100, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome plain = RunOnce(c.args, false, c.cancelAtBlock);
        const Outcome queued = RunOnce(c.args, true, c.cancelAtBlock);
        EXPECT_EQ(plain.status, c.status) << plain.out << plain.err;
        EXPECT_EQ(queued.status, plain.status);
        EXPECT_EQ(queued.out, plain.out);
        EXPECT_EQ(queued.err, plain.err);
        ASSERT_TRUE(plain.files.count("trace.txt"));
        EXPECT_GT(plain.files.at("trace.txt").size(), 0u);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : plain.files)
            names.push_back(name);
        std::vector<std::string> queuedNames;
        for (const auto& [name, bytes] : queued.files)
            queuedNames.push_back(name);
        EXPECT_EQ(queuedNames, names);
        std::vector<std::string> differing;
        for (const auto& [name, bytes] : plain.files) {
            const auto it = queued.files.find(name);
            if (it != queued.files.end() && it->second != bytes)
                differing.push_back(name);
        }
        EXPECT_EQ(differing, std::vector<std::string>{});
    }
}

// Queued, a block and its command share a frame of the simulated bus: the
// same dump in two frames a block, on the clock the run is timed by.
TEST_F(QueueCliTest, QueuedReadTakesTwoFramesABlockAtFullSpeed)
{
    const auto readTime = [this](bool queued) {
        std::vector<std::string> args = {"--simulate", "--sim-timing=fullspeed", "read", "rom", "--size", "1M",
                                         "-o", "d.zr", "--force"};
        if (queued)
            args.insert(args.begin(), "--queue");
        ManualClock clock;
        const auto run = test::RunCaught(args, clock, false, [this](CliIo& io) {
            io.cancel = &cancel;
            io.folder = folder.Path();
        });
        EXPECT_EQ(run.status, 0) << run.err;
        return clock.Now();
    };
    using namespace std::chrono_literals;
    // 512 blocks; the title's block and the two addresses come on top.
    const auto plain = readTime(false);
    const auto queued = readTime(true);
    EXPECT_EQ(plain, 2 * 2ms + 3ms + 512 * 3ms);
    EXPECT_EQ(queued, 2 * 1ms + 2ms + 512 * 2ms);
}

}  // namespace
}  // namespace zr
