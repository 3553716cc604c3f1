// One boot of the test machine per host controller (--controller=uhci|xhci):
// the guest runs guest/scenario.sh with this build's zrcart and window, and
// each test below checks one scenario's results against the cart's memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "support/temp_dir.h"
#include "vm/vm_bed.h"
#include "support/pattern.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace zr;
using ::testing::HasSubstr;
using ::testing::Not;

// Set by main before the tests run; SetUpTestSuite reads it to choose the machine and the name of
// its scratch folder.
vmbed::Controller controller = vmbed::Controller::Xhci;

// Longer than the host's 40-second wait, so that the blank check polls while the cart is still busy.
constexpr auto kEraseTime = std::chrono::milliseconds(42500);
// The image is much smaller than the chip and is written over and over: the 8388608 bytes of a
// whole write are 128 copies of these 65536.
constexpr std::size_t kRomImageSize = 0x10000;
// The title's place within one copy. Since every copy starts at a multiple of the image size, the
// remainder puts a title at TitleAddress itself in one of them.
constexpr std::size_t kTitleInImage = TitleAddress % kRomImageSize;
// Padded with spaces to 20 characters. RomImage copies TitleLength bytes without looking for an
// end, so the text must not be shorter than that.
constexpr const char* kImageTitle = "ZR VM TEST CART     ";
constexpr const char* kImageTitleShown = "ZR VM TEST CART";  // as both front ends show it, trimmed
// The seeds differ so that each write leaves contents of its own; with equal ones, data left by an
// earlier step would pass for the result of a later one.
constexpr unsigned kQueuedRomSeed = 29;
constexpr unsigned kSramSeed = 5, kQueuedSramSeed = 6;
constexpr unsigned kAllSramSeed = 7, kStationSramSeed = 8;
constexpr std::size_t kAllReadSize = 0x100000;

using test::Pattern;

// The queued write's image has another pattern and the same title.
std::vector<std::uint8_t> RomImage(unsigned seed = 17)
{
    // The title goes over the pattern last, so images of different seeds still give the same
    // title.
    auto image = Pattern(kRomImageSize, seed);
    std::memcpy(image.data() + kTitleInImage, kImageTitle, TitleLength);
    return image;
}

std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& image, std::size_t n)
{
    // What a chip of n bytes holds after the image was written end to end: with a 4-byte image,
    // byte 6 is image[2]. The image must not be empty, as its size is the divisor.
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = image[i % image.size()];
    return v;
}

// Copies at most n bytes, fewer when the memory is shorter. The result owns its bytes, so it stays
// as it was while the cart's memory changes and after the cart is gone.
std::vector<std::uint8_t> Prefix(std::span<const std::uint8_t> memory, std::size_t n)
{
    return {memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(std::min(n, memory.size()))};
}

// A missing file gives an empty string. Rc, StepOf and StatusValue build on this to report a step
// that never ran as -1.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// What one step of the scenario left behind. The value -1 stands for a missing or empty result
// file, so a step that was skipped cannot look like one that succeeded.
struct Step {
    int rc = -1;
    long ms = -1;
    std::string out, err;
};

// A number from a "key=value ..." status line.
long StatusValue(const std::string& status, const std::string& key)
{
    std::smatch m;
    // The key must stand at the start of the line or after a space; otherwise a search for "ins"
    // would match inside "timed_ins=17". Group 1 is that separator and group 2 the digits. An
    // absent key, or an empty status, gives -1.
    if (std::regex_search(status, m, std::regex("(^| )" + key + "=([0-9]+)")))
        return std::stol(m[2]);
    return -1;
}

// What a Detect that found the cart prints.
void ExpectPresent(const Step& s, const std::string& title)
{
    // The message is expected on standard output and the title on standard error, so both streams
    // are needed.
    EXPECT_EQ(s.rc, 0) << s.out << s.err;
    EXPECT_THAT(s.out, HasSubstr("ZR USB FLASH Cart is present!"));
    EXPECT_THAT(s.err, HasSubstr("Title: " + title));
}

// All tests share the results of a single boot, made once before the first of them. They only read
// what it left, in files, saved memories and counters, so they may run in any order or singly; the
// order of the steps themselves is the scenario's.
class OnController : public ::testing::Test {
protected:
    struct Boot {
        vmbed::VmRun run;
        fs::path scratch;
        std::vector<std::uint8_t> demoRom, demoSram, romAfter;
        std::vector<std::uint8_t> secondRomAfter;  // the second cart's, plugged in for the steps of two carts
        std::vector<std::string> secondProtocolErrors;
    };
    static inline std::unique_ptr<Boot> boot;

    // Prepares the input files, boots the machine and runs the scenario to its end, then keeps
    // what the tests compare. Nothing is asserted here: a failed boot is stored in run and
    // reported by SetUp.
    static void SetUpTestSuite()
    {
        boot = std::make_unique<Boot>();
        Boot& b = *boot;
        b.scratch = fs::path(ZRCART_VM_SCRATCH) / (std::string("run-") + vmbed::ControllerName(controller));
        // Results of an earlier run would otherwise be read as this one's wherever a step failed
        // to write its file.
        fs::remove_all(b.scratch);
        fs::create_directories(b.scratch);
        std::ofstream(b.scratch / "params") << "zrcart=" << ZRCART_CLI_BINARY << "\n"
                                            << "window=" << ZRCART_WINDOW_CHECK << "\n";
        WriteBytes(b.scratch / "sram-in.bin", Pattern(kSramSize, kSramSeed));
        WriteBytes(b.scratch / "rom-in.bin", RomImage());
        WriteBytes(b.scratch / "q-sram-in.bin", Pattern(kSramSize, kQueuedSramSeed));
        WriteBytes(b.scratch / "q-rom-in.bin", RomImage(kQueuedRomSeed));
        WriteBytes(b.scratch / "all-sram-in.bin", Pattern(kSramSize, kAllSramSeed));
        WriteBytes(b.scratch / "station-in.bin", Pattern(kSramSize, kStationSramSeed));

        sim::SimOptions options;
        // Only the first cart erases this slowly; the second keeps the default.
        options.eraseTime = kEraseTime;
        options.traceFile = b.scratch / "cart.trace";  // what the cart saw, to read when a check fails
        sim::SimCart cart(options);
        sim::SimOptions secondOptions;
        secondOptions.traceFile = b.scratch / "cart2.trace";
        sim::SimCart second(secondOptions);
        // Taken before the boot because the scenario overwrites both memories, and the first dumps
        // must be compared with what was there originally.
        b.demoRom = Prefix(cart.Rom(), cart.Rom().size());
        b.demoSram = Prefix(cart.Sram(), cart.Sram().size());
        vmbed::VmOptions vm;
        vm.controller = controller;
        vm.scratch = b.scratch;
        // Another scenario script may be given to try something out in the machine.
        const char* script = std::getenv("ZRCART_VM_SCRIPT");
        vm.script = script != nullptr ? script : ZRCART_VM_SCENARIO;
        // The second cart starts off the bus and is plugged in by the scenario. Both carts are
        // locals here, so they outlive RunMachine but not this function.
        vm.moreCarts = {&second};
        b.run = vmbed::RunMachine(cart, vm);
        // Copied now because the carts are destroyed when this function returns.
        b.romAfter = Prefix(cart.Rom(), cart.Rom().size());
        b.secondRomAfter = Prefix(second.Rom(), second.Rom().size());
        b.secondProtocolErrors = second.ProtocolErrors();
        std::cout << "boot on " << vmbed::ControllerName(controller) << ": " << b.run.seconds << " s\n"
                  << "requests to the cart:\n" << b.run.controlLog;
        for (const auto& e : cart.ProtocolErrors())
            std::cout << "cart protocol error: " << e << "\n";
        for (const auto& e : b.secondProtocolErrors)
            std::cout << "second cart protocol error: " << e << "\n";
    }
    static void TearDownTestSuite() { boot.reset(); }

    // Runs before each test, and a failed assertion here skips the test's body, so a broken boot
    // shows its cause instead of many misleading mismatches. The checks go from the machine to the
    // scenario to the cart connections, as a failure of an earlier one usually explains the later
    // ones.
    void SetUp() override
    {
        const Boot& b = *boot;
        ASSERT_EQ(b.run.error, "");
        ASSERT_FALSE(b.run.timedOut) << "the machine ran into its time bound\n" << Tail(b.run.console);
        // guestStatus is optional: a script that never finished has no value, which does not equal
        // 0 and so fails here as well.
        ASSERT_EQ(b.run.guestStatus, 0) << "the scenario did not finish\nconsole:\n"
                                        << Tail(b.run.console) << "\nguest log:\n"
                                        << ReadText(b.scratch / "guest.log");
        ASSERT_EQ(b.run.counters.error, "");
        for (const auto& more : b.run.moreCounters)
            ASSERT_EQ(more.error, "") << "a further cart's server";
    }

    static std::string Tail(const std::string& text)
    {
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    static fs::path File(const std::string& name) { return boot->scratch / name; }
    // The cart's memories when the scenario saved them under this name.
    static const vmbed::VmRun::Memories& Saved(const std::string& name)
    {
        // Static, because a reference to it is returned. An unknown name gives empty memories,
        // which then fail the comparison in the test.
        static const vmbed::VmRun::Memories none;
        const auto it = boot->run.saved.find(name);
        return it != boot->run.saved.end() ? it->second : none;
    }
    static std::vector<std::uint8_t> Bytes(const std::string& name)
    {
        return test::ReadFileBytes(File(name).string());
    }
    static int Rc(const std::string& name)
    {
        const std::string t = ReadText(File(name));
        return t.empty() ? -1 : std::stoi(t);
    }
    // The scenario writes four files per step: NAME.rc, NAME.ms, NAME.out and NAME.err.
    static Step StepOf(const std::string& name)
    {
        Step s;
        s.rc = Rc(name + ".rc");
        const std::string ms = ReadText(File(name + ".ms"));
        s.ms = ms.empty() ? -1 : std::stol(ms);
        s.out = ReadText(File(name + ".out"));
        s.err = ReadText(File(name + ".err"));
        return s;
    }

    // A Detect whose exchange the cart broke on purpose fails within the time
    // bound; the Detect after it works. Returns the server's counters in between.
    static std::string ExpectBrokenThenWorking(const std::string& broken, const std::string& next)
    {
        const Step s = StepOf(broken);
        EXPECT_EQ(s.rc, 1) << s.out << s.err;
        EXPECT_THAT(s.out, HasSubstr("ZR USB FLASH Cart is not found!"));
        // A second's bound, against what a whole Detect takes in this machine.
        EXPECT_LT(s.ms, StepOf("detect").ms + 10000) << "bounded";
        // The second Detect shows that the failure did not leave the endpoint or the program's
        // exchange with the cart stuck.
        ExpectPresent(StepOf(next), kImageTitleShown);
        return ReadText(File(broken + ".status"));
    }
};

TEST_F(OnController, DetectFindsTheCartOnTheGuestsBus)
{
    EXPECT_EQ(Rc("enumerated.rc"), 0) << "the guest's kernel never listed 03eb:0004";
    ExpectPresent(StepOf("detect"), "ZR DEMO CART");
}

TEST_F(OnController, DumpsMatchTheCartByteForByte)
{
    // The exit codes are checked first for all dumps, so a step that failed is named along with
    // its output before its bytes are compared.
    for (const char* step : {"read-sram", "read-rom-1", "read-rom", "q-read-sram", "q-read-rom"})
        EXPECT_EQ(StepOf(step).rc, 0) << step << "\n" << StepOf(step).out << StepOf(step).err;
    EXPECT_EQ(Bytes("sram.bin"), boot->demoSram);
    EXPECT_EQ(Bytes("rom-1.bin"), Prefix(boot->demoRom, BlockSize));
    EXPECT_EQ(Bytes("rom.bin"), Prefix(boot->demoRom, 0x100000));
    EXPECT_EQ(Bytes("q-sram.bin"), boot->demoSram) << "queued";
    EXPECT_TRUE(Bytes("q-rom.bin") == Prefix(boot->demoRom, 0x100000)) << "queued";
}

// Each write is checked twice: by the bytes the program reads back, and by the cart's own memory,
// which would expose a mistake that writing and reading share. The memory comes from the copy
// saved under "written", since later steps erase and rewrite the cart.
TEST_F(OnController, WritesReachTheCartAndReadBack)
{
    const auto sramIn = Bytes("sram-in.bin");
    const Step writeSram = StepOf("write-sram");
    EXPECT_EQ(writeSram.rc, 0) << writeSram.out << writeSram.err;
    EXPECT_THAT(writeSram.err, HasSubstr("verify: OK"));
    EXPECT_EQ(Bytes("sram-back.bin"), sramIn);
    EXPECT_EQ(Saved("written").sram, sramIn);

    const Step writeRom = StepOf("write-rom");
    EXPECT_EQ(writeRom.rc, 0) << writeRom.out << writeRom.err;
    EXPECT_THAT(writeRom.out, HasSubstr("Write size 8388608 is done."));
    const auto expected = Repeated(RomImage(), kRomSize);
    // The dump read back covers 0x20000 bytes, which is two copies of the image, so the seam
    // between copies is checked too.
    EXPECT_EQ(Bytes("rom-back.bin"), Prefix(expected, 0x20000));
    EXPECT_TRUE(Saved("written").rom == expected) << "the cart's ROM is not the image, repeated";
}

// The queued images have seeds of their own, so what the plain writes left in the cart cannot
// satisfy these checks.
TEST_F(OnController, QueuedWritesReachTheCart)
{
    const auto sramIn = Bytes("q-sram-in.bin");
    const Step writeSram = StepOf("q-write-sram");
    EXPECT_EQ(writeSram.rc, 0) << writeSram.out << writeSram.err;
    EXPECT_THAT(writeSram.err, HasSubstr("verify: OK"));
    EXPECT_EQ(Saved("queued-written").sram, sramIn);

    const Step writeRom = StepOf("q-write-rom");
    EXPECT_EQ(writeRom.rc, 0) << writeRom.out << writeRom.err;
    const auto expected = Repeated(RomImage(kQueuedRomSeed), kRomSize);
    // Onto a blank chip: every block where it belongs, once.
    EXPECT_TRUE(Saved("queued-written").rom == expected) << "the cart's ROM is not the queued image, repeated";
}

// Lines with the time of day dropped, and the queued steps' q- file names as
// the others'; the checksums' values too where the two wrote other images.
std::string Comparable(const std::string& text, bool otherImage)
{
    // Matches a whole line only. Group 1 keeps the checksum's name: "CRC32: 0a1b2c3d" becomes
    // "CRC32: ...", so a missing or renamed checksum line still shows as a difference.
    static const std::regex sums("^(CRC32|SHA-1|SHA-256|MD5): [0-9a-f]+$");
    std::istringstream lines(text);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Time is ", 0) == 0 || line.rfind("Time: ", 0) == 0)
            continue;
        // Makes "run/q-rom.bin" read as "run/rom.bin"; the slash keeps a "q-" elsewhere in the
        // text untouched.
        line = std::regex_replace(line, std::regex("/q-"), "/");
        if (otherImage)
            line = std::regex_replace(line, sums, "$1: ...");
        result += line + "\n";
    }
    return result;
}

// Queued, each step says what it says without --queue and ends with the same status.
TEST_F(OnController, QueuedStepsEndAsTheDefaultOnes)
{
    // Each name here needs a twin in the scenario with "q-" before it. A pair of steps that both
    // never ran would compare equal, so this test relies on the others to check that the plain
    // steps ran and what they gave.
    for (const std::string step : {"read-sram", "read-rom", "write-sram", "write-rom", "hold", "after-hold", "stall",
                                   "after-stall"}) {
        SCOPED_TRACE(step);
        // The plain and queued writes use images of different seeds, so their checksums cannot
        // agree; for the reads and the faults they must.
        const bool otherImage = step.rfind("write-", 0) == 0;
        const Step plain = StepOf(step);
        const Step queued = StepOf("q-" + step);
        EXPECT_EQ(queued.rc, plain.rc);
        EXPECT_EQ(Comparable(queued.out, otherImage), Comparable(plain.out, otherImage));
        EXPECT_EQ(Comparable(queued.err, otherImage), Comparable(plain.err, otherImage));
    }
}

TEST_F(OnController, EraseWaitsForTheBlankCheck)
{
    const Step s = StepOf("erase-rom");
    EXPECT_EQ(s.rc, 0) << s.out << s.err;
    EXPECT_THAT(s.out, HasSubstr("Erasing is done."));
    // The cart takes longer than the host's own wait: done only after a
    // blank check found it still busy and a later one found it erased.
    const long reads = StatusValue(ReadText(File("erase-rom.status")), "in_transfers") -
                       StatusValue(ReadText(File("erase-before.status")), "in_transfers");
    // The step reads the title once and then polls. With 5 IN transfers before it and 8 after,
    // reads is 3, which leaves 2 blank checks, the fewest that pass: one that found the cart busy
    // and one that found it erased.
    EXPECT_GE(reads - 1, 2) << "blank checks (after the title's read)";
    // Finishing sooner than the cart's erase time would mean that the program reported success
    // while the chip was still being erased.
    EXPECT_GE(s.ms, kEraseTime.count());
}

// The server's counters run over the whole boot: each fault is counted from
// the status taken before it ("" for the first).
struct FaultCase {
    const char* broken;
    const char* next;
    const char* before;
};

TEST_F(OnController, TransferThatNeverCompletesFailsAtTheBoundAndIsCancelled)
{
    // The status named as before must be the last one taken ahead of the fault. The scenario's
    // order is therefore hold, stall, q-hold, q-stall, and moving a step there means changing
    // these names too.
    for (const FaultCase& c : {FaultCase{"hold", "after-hold", ""}, FaultCase{"q-hold", "q-after-hold", "stall"}}) {
        SCOPED_TRACE(c.broken);
        const std::string status = ExpectBrokenThenWorking(c.broken, c.next);
        const std::string before = *c.before ? ReadText(File(std::string(c.before) + ".status")) : "";
        // An empty status gives -1, which max turns into 0. So the first fault counts 1 - 0 = 1,
        // and the queued one, with 1 cancel already on record, 2 - 1 = 1.
        EXPECT_EQ(StatusValue(status, "cancels") - std::max(0L, StatusValue(before, "cancels")), 1) << status;
        // No transfer may still be pending: the host has to cancel the one it gave up on, or the
        // next exchange would meet it.
        EXPECT_EQ(StatusValue(status, "held"), 0) << status;
    }
}

TEST_F(OnController, StallIsClearedAndTheNextExchangeWorks)
{
    for (const FaultCase& c : {FaultCase{"stall", "after-stall", ""}, FaultCase{"q-stall", "q-after-stall", "q-hold"}}) {
        SCOPED_TRACE(c.broken);
        const std::string status = ExpectBrokenThenWorking(c.broken, c.next);
        const std::string before = *c.before ? ReadText(File(std::string(c.before) + ".status")) : "";
        // At least one, not exactly one: the endpoint stays halted until the host clears it, so a
        // further transfer before that may stall as well.
        EXPECT_GE(StatusValue(status, "stalls") - std::max(0L, StatusValue(before, "stalls")), 1) << status;
        EXPECT_GE(StatusValue(status, "clear_halts") - std::max(0L, StatusValue(before, "clear_halts")), 1) << status;
    }
}

TEST_F(OnController, UnplugMidDumpKeepsTheWholeBlocks)
{
    const Step s = StepOf("unplug");
    EXPECT_EQ(s.rc, 1) << s.out << s.err;
    // Measured against a plain Detect in the same guest, because the emulated machine's speed
    // varies with the host.
    EXPECT_LT(s.ms, StepOf("detect").ms + 15000) << "never a hang";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        s.out, m, std::regex("Error: the cart did not deliver a whole block; the dump stopped at ([0-9]+) bytes")))
        << s.out;
    EXPECT_THAT(s.out, Not(HasSubstr("is done.")));
    // The size the program reports is the reference for the checks below: it must be above zero, a
    // whole number of blocks, and the exact size of the file that was kept.
    const std::size_t kept = std::stoul(m[1]);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(kept % BlockSize, 0u);
    // A dump that was cut short stays under the .part name, and the final name must not appear, so
    // an incomplete file cannot be taken for a whole one.
    const auto cut = Bytes("cut.bin.part");
    EXPECT_FALSE(fs::exists(File("cut.bin")));
    EXPECT_EQ(cut.size(), kept);
    // romAfter dates from the end of the boot, so this comparison holds only as long as no
    // scenario step changes the first cart's ROM after this dump.
    EXPECT_EQ(cut, Prefix(boot->romAfter, kept));

    EXPECT_EQ(Rc("gone.rc"), 0) << "the guest's kernel still lists the cart";
    const Step gone = StepOf("unplugged-detect");
    EXPECT_EQ(gone.rc, 1);
    EXPECT_THAT(gone.out, HasSubstr("ZR USB FLASH Cart is not found!"));
}

TEST_F(OnController, ReplugGivesANewDetect)
{
    EXPECT_EQ(Rc("replugged.rc"), 0) << "the guest's kernel did not list the cart again";
    ExpectPresent(StepOf("replug-detect"), kImageTitleShown);
    // The counter covers the whole boot: one connection from the start and at least one from
    // coming back.
    EXPECT_GE(boot->run.counters.connects, 2);
}

TEST_F(OnController, WindowDetectsAfterReplugWithUdev)
{
    const Step s = StepOf("window");
    // The step's output is cut into three parts at its marker lines. The replugged click may be
    // repeated until the cart is found, so the search for that marker runs from the end. Part b
    // then reaches from the unplugged click up to the last replugged one and includes any tries
    // that failed in between.
    ASSERT_EQ(s.rc, 0) << s.out << s.err;
    const auto first = s.out.find("--- first");
    const auto unplugged = s.out.find("--- unplugged");
    const auto replugged = s.out.rfind("--- replugged");  // the last click, which found it
    ASSERT_TRUE(first != std::string::npos && unplugged != std::string::npos && replugged != std::string::npos)
        << s.out;
    const std::string a = s.out.substr(first, unplugged - first);
    const std::string b = s.out.substr(unplugged, replugged - unplugged);
    const std::string c = s.out.substr(replugged);
    EXPECT_THAT(a, HasSubstr("ZR USB FLASH Cart is present!"));
    EXPECT_THAT(a, HasSubstr(std::string("title: [") + kImageTitleShown + "]"));
    EXPECT_THAT(b, HasSubstr("ZR USB FLASH Cart is not found!"));
    EXPECT_THAT(c, HasSubstr("ZR USB FLASH Cart is present!")) << s.out << s.err;
    EXPECT_THAT(c, HasSubstr(std::string("title: [") + kImageTitleShown + "]"));
}

// Two carts on one controller, one zrcart --all: each cart's dump in its own
// file, byte for byte, each JSON line naming its device.
TEST_F(OnController, TwoCartsAreDumpedAtOnce)
{
    ASSERT_EQ(Rc("two-carts.rc"), 0) << "the guest's kernel never listed both carts";
    // With equal contents, a dump that went into the other cart's file would still match, and the
    // test would prove nothing.
    ASSERT_NE(Prefix(boot->romAfter, kAllReadSize), Prefix(boot->secondRomAfter, kAllReadSize))
        << "the carts must differ for a swapped dump to show";

    const Step s = StepOf("all-read");
    EXPECT_EQ(s.rc, 0) << s.out << s.err;
    EXPECT_THAT(s.err, HasSubstr("zrcart: 2 of 2 carts done"));
    std::istringstream lines(s.out);
    std::vector<std::string> paths, locations, titles;
    for (std::string line; std::getline(lines, line);) {
        // The last argument turns exceptions off: a line that is not JSON gives a discarded value,
        // which fails the is_object check and is shown.
        const auto object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(object.is_object()) << line;
        ASSERT_TRUE(object.contains("device") && object["device"].is_object()) << line;
        paths.push_back(object["device"].value("path", ""));
        locations.push_back(object["device"].value("location", ""));
        EXPECT_EQ(object.value("outcome", ""), "done") << line;
        const std::string title = object.value("title", "");
        // The lines may come in either order, so the title decides which ROM to compare with. Any
        // title other than the image's selects the second cart's; the check of the sorted titles
        // after the loop catches a wrong one.
        titles.push_back(title);
        // The title says which cart it is; the bytes must be that cart's.
        const auto& rom = title == kImageTitleShown ? boot->romAfter : boot->secondRomAfter;
        ASSERT_TRUE(object["file"].is_string()) << line;
        const auto bytes = test::ReadFileBytes(object["file"].get<std::string>());
        EXPECT_TRUE(bytes == Prefix(rom, kAllReadSize)) << title << ": not that cart's ROM";
    }
    ASSERT_EQ(paths.size(), 2u) << s.out;
    // Two different paths and locations show that the lines describe two devices and not one of
    // them twice.
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(locations[0], locations[1]);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"ZR DEMO CART", kImageTitleShown}));
}

TEST_F(OnController, TwoCartsAreWrittenAtOnce)
{
    const auto image = Bytes("all-sram-in.bin");
    const Step s = StepOf("all-write");
    EXPECT_EQ(s.rc, 0) << s.out << s.err;
    EXPECT_THAT(s.err, HasSubstr("zrcart: 2 of 2 carts done"));
    // Each line says its cart; both read back what they were given.
    std::istringstream lines(s.out + s.err);
    // Counts lines such as "[NAME] verify: OK" in either stream. The bracketed prefix is required,
    // so a bare "verify: OK" that names no cart does not count.
    int verified = 0;
    for (std::string line; std::getline(lines, line);)
        verified += line.starts_with("[") && line.ends_with("] verify: OK") ? 1 : 0;
    EXPECT_EQ(verified, 2) << s.err;
    // Both carts receive the same image. Their memories were saved under separate names, so a cart
    // that was written twice while the other was left out shows here.
    EXPECT_EQ(Saved("all-written").sram, image) << "the first cart";
    EXPECT_EQ(Saved("all-written-2").sram, image) << "the second cart";
}

// The station: the first cart written, unplugged, the second plugged and
// written; it ends by itself at two, each cart at its own location.
TEST_F(OnController, StationWritesOneCartAfterTheOther)
{
    const auto image = Bytes("station-in.bin");
    // Both carts still hold the image of the step that wrote them together, unless the station
    // replaced it, so equal images would hide a station that wrote nothing.
    ASSERT_NE(image, Bytes("all-sram-in.bin"));
    EXPECT_EQ(Rc("station-one.rc"), 0) << "the guest's kernel still listed the second cart";
    const Step s = StepOf("station");
    EXPECT_EQ(s.rc, 0) << s.out << s.err;
    EXPECT_THAT(s.err, HasSubstr("zrcart: cart 1: done"));
    EXPECT_THAT(s.err, HasSubstr("zrcart: cart 2: done"));
    EXPECT_THAT(s.err, HasSubstr("zrcart: 2 carts: 2 done, 0 not done"));
    // Each expression takes the rest of the line as the location. The two must differ, which shows
    // that the station did not count the same place twice.
    std::smatch first, second;
    ASSERT_TRUE(std::regex_search(s.err, first, std::regex("zrcart: cart 1 at ([^\n]+)"))) << s.err;
    ASSERT_TRUE(std::regex_search(s.err, second, std::regex("zrcart: cart 2 at ([^\n]+)"))) << s.err;
    EXPECT_NE(first[1].str(), second[1].str());
    EXPECT_EQ(Saved("station-written").sram, image) << "the first cart";
    EXPECT_EQ(Saved("station-written-2").sram, image) << "the second cart";
    // This cart starts off the bus, so both connections come from the scenario: one for the steps
    // with two carts together and one for the station.
    EXPECT_GE(boot->run.moreCounters.at(0).connects, 2) << "the second cart came twice";
    std::cout << "two carts on " << vmbed::ControllerName(controller) << ": read " << StepOf("all-read").ms
              << " ms, write " << StepOf("all-write").ms << " ms, station " << s.ms << " ms\n";
}

// Not a check: the time a block takes on this controller, beside the full-speed
// model's 3 ms (a block read with its command), as the cart's server saw the
// block reads of the 1 MiB dump start, apart from the process's own start-up.
TEST_F(OnController, ReportsTheTimeOfABlock)
{
    for (const std::string step : {"read-rom", "q-read-rom"}) {
        ASSERT_EQ(StepOf(step).rc, 0);
        const std::string status = ReadText(File(step + ".status"));
        const long ins = StatusValue(status, "timed_ins");
        // The span runs from the start of the first timed IN transfer to the start of the last, so
        // the time of the last one is not in it.
        const long spanUs = StatusValue(status, "timed_span_us");
        // The title's read, then one per block.
        ASSERT_EQ(ins, 1 + 0x100000 / static_cast<long>(BlockSize)) << status;
        // n starts enclose n - 1 intervals. For example, 17 transfers over 48000 us give 48000 /
        // 1000 / 16 = 3 ms per block.
        const double perBlock = static_cast<double>(spanUs) / 1000.0 / static_cast<double>(ins - 1);
        const bool queued = step[0] == 'q';
        std::cout << "per block on " << vmbed::ControllerName(controller) << (queued ? ", queued: " : ": ")
                  << perBlock << " ms (full-speed model: " << (queued ? 2 : 3) << " ms)\n";
        // Also puts the figure into the test report, under a separate name for the queued run.
        RecordProperty(queued ? "queued_per_block_ms" : "per_block_ms", std::to_string(perBlock));
    }
    const std::string final = ReadText(File("final.status"));
    // Near 1 when the controller hands over whole transfers at once, higher when it passes them on
    // packet by packet.
    std::cout << "bulk IN requests from the controller per IN transfer: "
              << static_cast<double>(StatusValue(final, "in_requests")) /
                     static_cast<double>(StatusValue(final, "in_transfers"))
              << "\n";
}

}  // namespace

// The option must be read before RUN_ALL_TESTS, since the boot happens inside it. Other arguments
// are ignored, the last --controller wins, and without one the machine gets xhci.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--controller=uhci") == 0)
            controller = vmbed::Controller::Uhci;
        else if (std::strcmp(argv[i], "--controller=xhci") == 0)
            controller = vmbed::Controller::Xhci;
    }
    return RUN_ALL_TESTS();
}
