// The zrcart program against two carts emulated on one umockdev test bed:
// the children inherit the bed, so their libusb talks to these carts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "sim/sim_cart.h"
#include "support/pattern.h"
#include "support/sim_rig.h"
#include "usb/umockdev_bed.h"

namespace zr {
namespace {

using test::ChildProcess;
using test::ProcessRun;
using test::TempFolder;

const std::string kZrcart = ZRCART_EXE;

class ZrcartOnBed : public testing::Test {
protected:
    void SetUp() override
    {
        sim::SimOptions options;
        options.clock = &clock_;
        first_ = std::make_unique<sim::SimCart>(options);
        second_ = std::make_unique<sim::SimCart>(options);
        usbbed::BedOptions bed;
        bed.secondCart = second_.get();
        bed_ = std::make_unique<usbbed::UmockdevBed>(*first_, bed);
        ASSERT_TRUE(bed_->Ok()) << bed_->Error();
    }
    void TearDown() override
    {
        bed_.reset();
        // Whatever zrcart did, it kept to the protocol.
        test::CheckNoProtocolErrors(*first_, false);
        test::CheckNoProtocolErrors(*second_, false);
        second_.reset();
        first_.reset();
    }

    ProcessRun Zrcart(std::vector<std::string> args)
    {
        args.insert(args.begin(), kZrcart);
        return test::RunProcess(args, folder_.Path());
    }
    std::vector<std::uint8_t> Image(std::size_t n, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
        return bytes;
    }
    static bool Holds(sim::SimCart& cart, const std::vector<std::uint8_t>& image)
    {
        const auto sram = cart.Sram();
        return std::equal(image.begin(), image.end(), sram.begin());
    }

    ManualClock clock_;
    std::unique_ptr<sim::SimCart> first_, second_;
    std::unique_ptr<usbbed::UmockdevBed> bed_;
    TempFolder folder_;
};

// The list is in the order the link tries the carts: a command without
// --device takes the first line's cart.
TEST_F(ZrcartOnBed, ListShowsBothCartsInTheOrderTheyAreTried)
{
    const std::string first = bed_->CartInterfacePath(0) + "\tbus 1 port 2";
    const std::string second = bed_->CartInterfacePath(1) + "\tbus 1 port 3";
    const auto run = Zrcart({"list"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = test::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE((lines == std::vector<std::string>{first, second} || lines == std::vector<std::string>{second, first}))
        << run.out;

    const auto image = Image(2048, 5);
    test::WriteBytes(folder_ / "i.bin", image);
    const auto plain = Zrcart({"write", "sram", "i.bin", "--no-backup"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    sim::SimCart& taken = lines.front() == first ? *first_ : *second_;
    sim::SimCart& other = lines.front() == first ? *second_ : *first_;
    EXPECT_TRUE(bed_->WithCart([&](sim::SimCart&) { return Holds(taken, image); }));
    EXPECT_FALSE(bed_->WithCart([&](sim::SimCart&) { return Holds(other, image); }));

    // The one chosen, alone.
    const auto chosen = Zrcart({"--device", bed_->CartInterfacePath(1), "list"});
    EXPECT_EQ(chosen.out, second + "\n");
}

TEST_F(ZrcartOnBed, TwoProcessesEachWriteTheirOwnCartAtOnce)
{
    const auto a = Image(24576, 1), b = Image(24576, 99);
    test::WriteBytes(folder_ / "a.bin", a);
    test::WriteBytes(folder_ / "b.bin", b);
    ChildProcess one({kZrcart, "--device", bed_->CartInterfacePath(0), "write", "sram", "a.bin", "--no-backup"}, folder_.Path());
    ChildProcess two({kZrcart, "--device=" + bed_->CartInterfacePath(1), "write", "sram", "b.bin", "--no-backup"},
                     folder_.Path());
    EXPECT_EQ(one.Finish(), 0) << one.Err();
    EXPECT_EQ(two.Finish(), 0) << two.Err();
    // Each read back its own cart; neither saw the other's blocks.
    EXPECT_NE(one.Err().find("verify: OK"), std::string::npos) << one.Err();
    EXPECT_NE(two.Err().find("verify: OK"), std::string::npos) << two.Err();
    EXPECT_TRUE(bed_->WithCart([&](sim::SimCart& cart) { return Holds(cart, a); }));
    EXPECT_TRUE(Holds(*second_, b));
    EXPECT_TRUE(first_->ProtocolErrors().empty());
    EXPECT_TRUE(second_->ProtocolErrors().empty());
}

TEST_F(ZrcartOnBed, AnUnknownDeviceIsNotFoundAndTouchesNoCart)
{
    const std::uint64_t before = first_->TransferCount() + second_->TransferCount();
    const std::string elsewhere = "\\\\?\\usb#vid_03eb&pid_0004#1-9#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const auto run = Zrcart({"--device", elsewhere, "detect"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "ZR USB FLASH Cart is not found!\n\n");
    EXPECT_EQ(first_->TransferCount() + second_->TransferCount(), before);
    EXPECT_EQ(first_->OpenPipeCount("\\PIPE00") + second_->OpenPipeCount("\\PIPE00"), 0);
}

// --- --queue through the real libusb port ---

// A run of zrcart against a fresh cart on a bed of its own: what the program
// printed and left, and what reached the cart.
struct BedRun {
    int status = 0;
    std::string out, err;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::uint8_t> rom, sram;  // the first 64 KiB of the ROM, the whole SRAM
    std::vector<std::string> moved;       // the transfers that moved bytes, in order
    int mostOutstanding = 0;
};

struct QueuedCliCase {
    const char* what;
    std::vector<std::string> args;
    int status;  // the same either way; checked so that a case shows what it means to
    std::vector<sim::Fault> faults = {};
    std::uint64_t stallUrb = 0;  // the bed answers this request with a STALL handshake
};

void PrintTo(const QueuedCliCase& c, std::ostream* os)
{
    *os << c.what;
}

// The times of day and the run's own folder masked.
std::string Masked(const std::string& text, const std::string& folder)
{
    std::string masked;
    for (std::string line : test::SplitLines(text)) {
        for (std::size_t at = line.find(folder); at != std::string::npos; at = line.find(folder))
            line.replace(at, folder.size(), "FOLDER");
        masked += (line.rfind("Time", 0) == 0 ? std::string("Time ...") : line) + "\n";
    }
    return masked;
}

BedRun RunOnFreshBed(const QueuedCliCase& c, bool queued)
{
    TempFolder folder;
    test::WriteBytes(folder / "img.bin", test::Pattern(5 * 2048 + 100, 9));
    ManualClock clock;
    sim::SimOptions options;
    options.clock = &clock;
    options.faults = c.faults;
    options.traceFile = folder / "trace.txt";
    BedRun run;
    {
        sim::SimCart cart(options);
        usbbed::UmockdevBed bed(cart, usbbed::BedOptions{.stallUrb = c.stallUrb});
        EXPECT_TRUE(bed.Ok()) << bed.Error();
        std::vector<std::string> args = {kZrcart, "--timeout=0.2"};
        if (queued)
            args.push_back("--queue");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessRun done = test::RunProcess(args, folder.Path());
        run.status = done.status;
        run.out = Masked(done.out, folder.Path().string());
        run.err = Masked(done.err, folder.Path().string());
        run.mostOutstanding = bed.MostOutstanding();
        bed.WithCart([&](sim::SimCart& cart2) {
            run.rom.assign(cart2.Rom().begin(), cart2.Rom().begin() + 65536);
            run.sram.assign(cart2.Sram().begin(), cart2.Sram().end());
            return 0;
        });
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        const std::string name = std::filesystem::relative(entry.path(), folder.Path()).generic_string();
        if (entry.is_regular_file() && name != "trace.txt")
            run.files[name] = test::ReadBytes(entry.path());
    }
    run.moved = usbbed::MovedTraceLines(folder / "trace.txt");
    return run;
}

class ZrcartQueuedOnBed : public testing::TestWithParam<QueuedCliCase> {};

// --queue changes only when the transfers reach the bus: the same log,
// messages, exit status and files, and the same bytes to the cart in the
// same order, with the block submitted before its command byte is done.
TEST_P(ZrcartQueuedOnBed, EndsExactlyAsInTurn)
{
    const QueuedCliCase& c = GetParam();
    const BedRun plain = RunOnFreshBed(c, false);
    const BedRun queued = RunOnFreshBed(c, true);
    EXPECT_EQ(plain.status, c.status) << plain.out << plain.err;
    EXPECT_EQ(queued.status, plain.status);
    EXPECT_EQ(queued.out, plain.out);
    EXPECT_EQ(queued.err, plain.err);
    std::vector<std::string> names, queuedNames, differing;
    for (const auto& [name, bytes] : plain.files) {
        names.push_back(name);
        const auto it = queued.files.find(name);
        if (it != queued.files.end() && it->second != bytes)
            differing.push_back(name);
    }
    for (const auto& [name, bytes] : queued.files)
        queuedNames.push_back(name);
    EXPECT_EQ(queuedNames, names);
    EXPECT_EQ(differing, std::vector<std::string>{});
    EXPECT_TRUE(queued.rom == plain.rom);
    EXPECT_TRUE(queued.sram == plain.sram);
    EXPECT_GT(plain.moved.size(), 0u);
    EXPECT_TRUE(queued.moved == plain.moved) << plain.moved.size() << " transfers in turn, " << queued.moved.size()
                                             << " queued";
    EXPECT_EQ(plain.mostOutstanding, 1);
    EXPECT_EQ(queued.mostOutstanding, 2);
}

// Calls count from 1: detect's address packet and title block take 1 to 4,
// so a dump's first block is 5 to 8 (address packet, command, block), a
// write's blocks follow its address packet (calls 5 and 6) from call 7 on.
INSTANTIATE_TEST_SUITE_P(
    ZrcartQueuedOnBed, ZrcartQueuedOnBed,
    testing::Values(
        QueuedCliCase{"detect", {"detect"}, 0},
        QueuedCliCase{"read rom", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 0},
        QueuedCliCase{"read sram", {"read", "sram", "--size", "8192", "-o", "d.ram"}, 0},
        QueuedCliCase{"write sram", {"write", "sram", "img.bin", "--no-backup"}, 0},
        QueuedCliCase{"write rom, a block never completes", {"write", "rom", "img.bin", "--verify=none"}, 1,
                      {{sim::FaultKind::Stall, 60}}},
        QueuedCliCase{"read rom, a command stalls", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1, {}, 15},
        QueuedCliCase{"read rom, a block stalls", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1, {}, 16},
        QueuedCliCase{"write sram, a command stalls", {"write", "sram", "img.bin", "--no-backup"}, 1, {}, 11},
        QueuedCliCase{"read rom, a command never completes",
                      {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1, {{sim::FaultKind::Stall, 15}}},
        QueuedCliCase{"read rom, a block never completes",
                      {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1, {{sim::FaultKind::Stall, 16}}},
        QueuedCliCase{"write sram, a block never completes", {"write", "sram", "img.bin", "--no-backup"}, 1,
                      {{sim::FaultKind::Stall, 12}}},
        QueuedCliCase{"read rom, unplugged at a command", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1,
                      {{sim::FaultKind::Unplug, 21}}},
        QueuedCliCase{"read rom, unplugged at a block", {"read", "rom", "--size", "32768", "-o", "d.zr"}, 1,
                      {{sim::FaultKind::Unplug, 20}}},
        QueuedCliCase{"write sram, unplugged", {"write", "sram", "img.bin", "--no-backup"}, 1, {{sim::FaultKind::Unplug, 14}}}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

}  // namespace
}  // namespace zr
