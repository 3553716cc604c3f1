// The zrcart program against two carts emulated on one umockdev test bed:
// the children inherit the bed, so their libusb talks to these carts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "link/protocol.h"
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
        bed.moreCarts = {{second_.get()}};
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

// --- several carts at once through the real libusb port ---

struct AllCartsCase {
    const char* what;
    std::vector<std::string> args;  // after "zrcart --timeout=0.2 --all"
    int carts;                      // on the bed: 2 or 3
    int faulty = -1;                // the cart given the fault below (0: the first); -1: none
    std::vector<sim::Fault> faults = {};
    std::uint64_t stallUrb = 0;  // the bed answers this request of the faulty cart's with a STALL handshake
};

void PrintTo(const AllCartsCase& c, std::ostream* os)
{
    *os << c.what;
}

// What one zrcart --all run on a fresh bed of c.carts carts left.
struct AllCartsRun {
    int status = 0;
    std::string out, err;
    std::map<std::string, std::vector<std::uint8_t>> files;  // by name in out/
    std::vector<std::vector<std::uint8_t>> roms, srams;     // each cart's, as it was at the start
    std::vector<std::vector<std::uint8_t>> sramsAfter;
    std::vector<std::string> paths, locations;             // as zrcart lists each
    std::vector<std::vector<std::string>> protocolErrors;
    std::vector<int> haltsCleared;
};

constexpr std::size_t kAllDumpSize = 65536;

AllCartsRun RunAllCarts(const AllCartsCase& c, bool json)
{
    TempFolder folder;
    test::WriteBytes(folder / "img.bin", test::Pattern(3 * 2048 + 100, 41));
    ManualClock clock;
    AllCartsRun run;
    std::vector<std::unique_ptr<sim::SimCart>> carts;
    for (int i = 0; i < c.carts; ++i) {
        sim::SimOptions options;
        options.clock = &clock;
        if (i == c.faulty)
            options.faults = c.faults;
        carts.push_back(std::make_unique<sim::SimCart>(options));
        // Each cart its own bytes and title, so that a dump in another cart's file shows.
        auto rom = carts.back()->Rom();
        const auto pattern = test::Pattern(kAllDumpSize, static_cast<unsigned>(11 + 20 * i));
        std::copy(pattern.begin(), pattern.end(), rom.begin());
        const std::string title = "ZR BED CART " + std::to_string(i + 1) + "       ";
        std::memcpy(rom.data() + TitleAddress, title.data(), TitleLength);
        run.roms.emplace_back(rom.begin(), rom.begin() + kAllDumpSize);
        run.srams.emplace_back(carts.back()->Sram().begin(), carts.back()->Sram().end());
    }
    usbbed::BedOptions options;
    if (c.faulty == 0)
        options.stallUrb = c.stallUrb;
    for (int i = 1; i < c.carts; ++i)
        options.moreCarts.push_back({carts[static_cast<std::size_t>(i)].get(), i == c.faulty ? c.stallUrb : 0});
    {
        usbbed::UmockdevBed bed(*carts[0], options);
        EXPECT_TRUE(bed.Ok()) << bed.Error();
        for (int i = 0; i < c.carts; ++i) {
            run.paths.push_back(bed.CartInterfacePath(i));
            run.locations.push_back("bus 1 port " + std::to_string(2 + i));
        }
        std::vector<std::string> args = {kZrcart, "--timeout=0.2", "--all"};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessRun done = test::RunProcess(args, folder.Path());
        run.status = done.status;
        run.out = done.out;
        run.err = done.err;
        for (int i = 0; i < c.carts; ++i)
            run.haltsCleared.push_back(bed.HaltsCleared(i));
        for (int i = 0; i < c.carts; ++i)
            bed.WithCart(i, [&](sim::SimCart& cart) {
                run.sramsAfter.emplace_back(cart.Sram().begin(), cart.Sram().end());
                run.protocolErrors.push_back(cart.ProtocolErrors());
                return 0;
            });
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out", ec))
        run.files[entry.path().filename().string()] = test::ReadBytes(entry.path());
    return run;
}

class ZrcartAllOnBed : public testing::TestWithParam<AllCartsCase> {
protected:
    // Which cart's first 64 KiB of ROM these bytes are; -1: none's.
    static int DumpOf(const AllCartsRun& run, const std::vector<std::uint8_t>& bytes)
    {
        for (std::size_t i = 0; i < run.roms.size(); ++i)
            if (bytes == run.roms[i])
                return static_cast<int>(i);
        return -1;
    }
    static bool Good(const AllCartsCase& c, int cart) { return cart != c.faulty; }
    static bool Reads(const AllCartsCase& c) { return c.args.front() == "read"; }

    // What the cart holds after the run is what the command asked of it, for the good carts only.
    static void ExpectCartsWritten(const AllCartsCase& c, const AllCartsRun& run)
    {
        if (Reads(c))
            return;
        const auto image = test::Pattern(3 * 2048 + 100, 41);
        for (int i = 0; i < c.carts; ++i) {
            const auto& after = run.sramsAfter[static_cast<std::size_t>(i)];
            const bool holds = std::equal(image.begin(), image.end(), after.begin());
            EXPECT_EQ(holds, Good(c, i)) << "cart " << i + 1;
        }
    }
};

// Each good cart's dump is its own file, byte for byte, or its write reached
// it and read back; the faulty cart fails alone; every line names its cart.
TEST_P(ZrcartAllOnBed, EachCartDoesItsOwnAndAFaultStaysWithItsCart)
{
    const AllCartsCase& c = GetParam();
    const AllCartsRun run = RunAllCarts(c, false);
    const int good = c.carts - (c.faulty >= 0 ? 1 : 0);
    EXPECT_EQ(run.status, c.faulty >= 0 ? 1 : 0) << run.out << run.err;

    // Every line of stdout carries its cart's location; each cart has its lines.
    std::vector<int> linesOf(static_cast<std::size_t>(c.carts), 0);
    for (const std::string& line : test::SplitLines(run.out)) {
        int of = -1;
        for (int i = 0; i < c.carts; ++i)
            if (line == "[" + run.locations[static_cast<std::size_t>(i)] + "]" ||
                line.rfind("[" + run.locations[static_cast<std::size_t>(i)] + "] ", 0) == 0)
                of = i;
        ASSERT_GE(of, 0) << "a line of no cart's: " << line;
        ++linesOf[static_cast<std::size_t>(of)];
    }
    // The summary, after the count: a line per cart (a dump's with the cart's title).
    const std::string count = "zrcart: " + std::to_string(good) + " of " + std::to_string(c.carts) + " carts done";
    const auto errLines = test::SplitLines(run.err);
    const auto counted = std::find(errLines.begin(), errLines.end(), count);
    ASSERT_NE(counted, errLines.end()) << run.err;
    const std::vector<std::string> summary(counted + 1, errLines.end());
    EXPECT_EQ(summary.size(), static_cast<std::size_t>(c.carts)) << run.err;
    for (int i = 0; i < c.carts; ++i) {
        SCOPED_TRACE("cart " + std::to_string(i + 1));
        const std::string& location = run.locations[static_cast<std::size_t>(i)];
        EXPECT_GT(linesOf[static_cast<std::size_t>(i)], 0) << run.out;
        const std::string prefix = "[" + location + "] ";
        const auto line = std::find_if(summary.begin(), summary.end(),
                                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_NE(line, summary.end()) << run.err;
        if (Reads(c)) {
            EXPECT_EQ(line->rfind(prefix + "ZR BED CART " + std::to_string(i + 1) + ": ", 0), 0u) << *line;
        }
        const std::string outcome = !Good(c, i) ? ": failed"
                                    : Reads(c)  ? ": done, 65536 bytes, CRC32 "
                                                : ": done, 8192 bytes, verify OK";
        EXPECT_NE(line->find(outcome), std::string::npos) << *line;
        if (Good(c, i) && !Reads(c)) {
            EXPECT_NE(run.out.find("[" + location + "] "), std::string::npos);
        }
    }
    // A failure never says it is done.
    if (c.faulty >= 0) {
        const std::string faultyPrefix = "[" + run.locations[static_cast<std::size_t>(c.faulty)] + "] ";
        for (const std::string& line : test::SplitLines(run.out))
            if (line.rfind(faultyPrefix, 0) == 0) {
                EXPECT_EQ(line.find("is done."), std::string::npos) << line;
            }
    }

    if (Reads(c)) {
        // One whole file per good cart with that cart's bytes; the faulty cart's whole blocks stay in its .part.
        std::vector<int> dumped;
        for (const auto& [name, bytes] : run.files) {
            SCOPED_TRACE(name);
            if (name.ends_with(".part")) {
                ASSERT_GE(c.faulty, 0) << "a .part of a run that went well";
                const auto& rom = run.roms[static_cast<std::size_t>(c.faulty)];
                EXPECT_EQ(bytes.size() % BlockSize, 0u);
                EXPECT_TRUE(bytes.size() < rom.size() && std::equal(bytes.begin(), bytes.end(), rom.begin()))
                    << "not the faulty cart's first blocks";
                continue;
            }
            dumped.push_back(DumpOf(run, bytes));
        }
        std::sort(dumped.begin(), dumped.end());
        std::vector<int> expected;
        for (int i = 0; i < c.carts; ++i)
            if (Good(c, i))
                expected.push_back(i);
        EXPECT_EQ(dumped, expected) << "each good cart's dump, once, byte for byte";
    }
    ExpectCartsWritten(c, run);
    for (int i = 0; i < c.carts; ++i) {
        // A stall is cleared on its own cart's endpoint only.
        EXPECT_EQ(run.haltsCleared[static_cast<std::size_t>(i)] > 0, c.stallUrb != 0 && i == c.faulty)
            << "cart " << i + 1;
        if (Good(c, i)) {
            EXPECT_EQ(run.protocolErrors[static_cast<std::size_t>(i)], std::vector<std::string>{}) << "cart " << i + 1;
        }
    }
}

// --json: one object per cart, naming its device, and nothing else on stdout.
TEST_P(ZrcartAllOnBed, JsonLinesNameEachDevice)
{
    const AllCartsCase& c = GetParam();
    const AllCartsRun run = RunAllCarts(c, true);
    EXPECT_EQ(run.status, c.faulty >= 0 ? 1 : 0) << run.out << run.err;
    const auto lines = test::SplitLines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.carts)) << run.out;
    std::vector<int> seen;
    for (const std::string& line : lines) {
        const auto object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << line;
        ASSERT_TRUE(object.contains("device") && object["device"].is_object()) << line;
        const auto path = std::find(run.paths.begin(), run.paths.end(), object["device"].value("path", ""));
        ASSERT_NE(path, run.paths.end()) << line;
        const int i = static_cast<int>(path - run.paths.begin());
        seen.push_back(i);
        SCOPED_TRACE("cart " + std::to_string(i + 1));
        EXPECT_EQ(object["device"].value("location", ""), run.locations[static_cast<std::size_t>(i)]);
        EXPECT_EQ(object.value("outcome", ""), Good(c, i) ? "done" : "failed") << line;
        if (Reads(c) && Good(c, i)) {
            ASSERT_TRUE(object["file"].is_string()) << line;
            const std::string name = std::filesystem::path(object["file"].get<std::string>()).filename().string();
            ASSERT_TRUE(run.files.count(name)) << line;
            EXPECT_EQ(DumpOf(run, run.files.at(name)), i) << "the file of another cart's dump";
            EXPECT_EQ(object.value("bytes", 0), static_cast<int>(kAllDumpSize));
        }
        if (!Reads(c) && Good(c, i)) {
            EXPECT_EQ(object["verify"].value("result", ""), "ok") << line;
        }
    }
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(static_cast<std::size_t>(c.carts));
    for (int i = 0; i < c.carts; ++i)
        all[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(seen, all) << "one object per cart";
    ExpectCartsWritten(c, run);
}

// Calls count from 1 on each cart, as for one cart alone: a 64 KiB dump's
// blocks are calls 5 to 100 (address packet, command, block), an SRAM
// write's blocks follow its address packet from call 7 on, then its read-back.
const std::vector<std::string> kReadAll = {"read", "rom", "--size", "64K", "-o", "out/"};
const std::vector<std::string> kWriteAll = {"write", "sram", "img.bin", "--no-backup"};

INSTANTIATE_TEST_SUITE_P(
    ZrcartAllOnBed, ZrcartAllOnBed,
    testing::Values(
        AllCartsCase{"read, two carts", kReadAll, 2},
        AllCartsCase{"read, three carts", kReadAll, 3},
        AllCartsCase{"read, three carts, the second unplugged mid-dump", kReadAll, 3, 1, {{sim::FaultKind::Unplug, 40}}},
        AllCartsCase{"read, two carts, the second unplugged mid-dump", kReadAll, 2, 1, {{sim::FaultKind::Unplug, 40}}},
        AllCartsCase{"read, three carts, a block of the third stalls", kReadAll, 3, 2, {}, 31},
        AllCartsCase{"read, three carts, a block of the first never completes", kReadAll, 3, 0,
                     {{sim::FaultKind::Stall, 31}}},
        AllCartsCase{"write, two carts", kWriteAll, 2},
        AllCartsCase{"write, three carts", kWriteAll, 3},
        AllCartsCase{"write, three carts, the second unplugged mid-write", kWriteAll, 3, 1,
                     {{sim::FaultKind::Unplug, 8}}},
        AllCartsCase{"write, three carts, the first stalls", kWriteAll, 3, 0, {}, 8}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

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
