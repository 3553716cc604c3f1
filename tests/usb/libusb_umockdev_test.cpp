// The real libusb code path, end to end, against a cart emulated on a
// umockdev test bed whose firmware is the simulated cart.
#include <gtest/gtest.h>

#include <libusb.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "link/cart_link.h"
#include "link/interface_path.h"
#include "sim/sim_cart.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"
#include "usb/libusb_port.h"
#include "usb/umockdev_bed.h"

namespace zr {
namespace {

using usbbed::BedOptions;
using usbbed::EndpointOrder;
using usbbed::UmockdevBed;
using namespace std::chrono_literals;

const std::string kCartPath = "\\\\?\\usb#vid_03eb&pid_0004#1-2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::string kHubPath = "\\\\?\\usb#vid_1d6b&pid_0002#usb1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::vector<std::string> kNotFoundLines = {"ZR USB FLASH Cart is not found!", ""};

struct LogRecorder final : LogSink {
    std::vector<std::string> lines;
    void LogLine(std::string_view line) override { lines.emplace_back(line); }
};

// A cart on the bed, reached through LibusbPort and CartLink as the program does.
class BedFixture : public testing::Test {
protected:
    void Start(BedOptions options = {}, std::vector<sim::Fault> faults = {}, bool withPort = true)
    {
        sim::SimOptions simOptions;
        simOptions.clock = &clock_;
        simOptions.faults = std::move(faults);
        cart_ = std::make_unique<sim::SimCart>(simOptions);
        bed_ = std::make_unique<UmockdevBed>(*cart_, options);
        ASSERT_TRUE(bed_->Ok()) << bed_->Error();
        if (!withPort)
            return;
        port_ = std::make_unique<LibusbPort>();
        link_ = std::make_unique<CartLink>(*port_, log_);
    }

    void TearDown() override
    {
        // Every handle the link held must be given back: the interface released, the device closed.
        link_.reset();
        if (port_) {
            EXPECT_EQ(bed_->OpenNodeHandles(), 0);
            port_.reset();
        }
        if (bed_) {
            EXPECT_FALSE(bed_->InterfaceClaimed());
        }
        bed_.reset();
        if (cart_)
            test::CheckNoProtocolErrors(*cart_, protocolErrorsExpected_);
        cart_.reset();
    }

    // This test makes the cart record protocol errors on purpose.
    void ExpectProtocolErrors() { protocolErrorsExpected_ = true; }

    template <typename F>
    auto WithCart(F f)
    {
        return bed_->WithCart(f);
    }

    ManualClock clock_;
    std::unique_ptr<sim::SimCart> cart_;
    std::unique_ptr<UmockdevBed> bed_;
    std::unique_ptr<LibusbPort> port_;
    LogRecorder log_;
    std::unique_ptr<CartLink> link_;
    bool protocolErrorsExpected_ = false;
};

// --- the port on its own ---

class LibusbPortOnBed : public BedFixture {};

// The paths libusb's own enumeration implies, built here by hand.
std::vector<std::string> PathsAsLibusbListsThem()
{
    std::vector<std::string> paths;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return paths;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        std::array<std::uint8_t, 7> ports{};
        int depth = libusb_get_port_numbers(list[i], ports.data(), 7);
        std::string instance;
        if (depth <= 0) {
            instance = "usb" + std::to_string(libusb_get_bus_number(list[i]));
        } else {
            instance = std::to_string(libusb_get_bus_number(list[i]));
            for (int p = 0; p < depth; ++p)
                instance += (p == 0 ? "-" : ".") + std::to_string(ports[p]);
        }
        char ids[40];
        std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", d.idVendor, d.idProduct);
        paths.push_back(std::string("\\\\?\\usb#") + ids + "#" + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    }
    if (n >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return paths;
}

TEST_F(LibusbPortOnBed, ListsEveryPresentDeviceInLibusbsOrder)
{
    Start();
    const std::vector<std::string> listed = port_->ListInterfacePaths();
    EXPECT_EQ(listed, PathsAsLibusbListsThem());
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = {kCartPath, kHubPath};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST_F(LibusbPortOnBed, BothPipesShareOneHandleReleasedWithTheLast)
{
    Start();
    PipeHandle in = port_->Open(kCartPath + "\\PIPE00");
    ASSERT_NE(in, kInvalidPipe) << port_->LastErrorText();
    PipeHandle out = port_->Open(kCartPath + "\\PIPE01");
    ASSERT_NE(out, kInvalidPipe) << port_->LastErrorText();
    EXPECT_NE(in, out);
    EXPECT_EQ(bed_->OpenNodeHandles(), 1);
    EXPECT_TRUE(bed_->InterfaceClaimed());

    port_->Close(in);
    EXPECT_EQ(bed_->OpenNodeHandles(), 1);
    EXPECT_TRUE(bed_->InterfaceClaimed());
    // The OUT pipe still works with the IN pipe gone.
    const std::uint8_t command = CmdEchoWrite;
    TransferResult r = port_->Write(out, &command, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 1u);

    port_->Close(out);
    EXPECT_EQ(bed_->OpenNodeHandles(), 0);
    EXPECT_FALSE(bed_->InterfaceClaimed());
}

TEST_F(LibusbPortOnBed, KernelDriverIsDetachedWhileOpenAndGivenBackAfter)
{
    Start(BedOptions{.kernelDriver = true});
    ASSERT_TRUE(link_->ConnectCart()) << port_->LastErrorText();
    EXPECT_FALSE(bed_->KernelDriverBound());
    EXPECT_EQ(bed_->KernelDriverDetaches(), 1);
    const EchoCheck echo = link_->CheckEcho({});
    EXPECT_TRUE(echo.sent.Moved(PacketSize));
    EXPECT_TRUE(echo.echoed.Moved(PacketSize));

    link_.reset();  // closes both pipes
    EXPECT_TRUE(bed_->KernelDriverBound());
    EXPECT_EQ(bed_->KernelDriverReattaches(), 1);
}

TEST_F(LibusbPortOnBed, PipesKeepTheirDirection)
{
    Start();
    PipeHandle in = port_->Open(kCartPath + "\\PIPE00");
    PipeHandle out = port_->Open(kCartPath + "\\PIPE01");
    ASSERT_NE(in, kInvalidPipe);
    ASSERT_NE(out, kInvalidPipe);
    std::uint8_t byte = CmdEchoRead;
    EXPECT_FALSE(port_->Write(in, &byte, 1).ok);
    EXPECT_FALSE(port_->Read(out, &byte, 1).ok);
    EXPECT_FALSE(port_->Read(kInvalidPipe, &byte, 1).ok);
    EXPECT_NE(port_->LastErrorText(), "");
    port_->Close(in);
    port_->Close(out);
}

TEST_F(LibusbPortOnBed, FallbackPathOpensTheFirstCart)
{
    Start();
    PipeHandle in = port_->Open(std::string(FallbackDevicePath) + "\\PIPE00");
    PipeHandle out = port_->Open(std::string(FallbackDevicePath) + "\\PIPE01");
    ASSERT_NE(in, kInvalidPipe) << port_->LastErrorText();
    ASSERT_NE(out, kInvalidPipe) << port_->LastErrorText();
    EXPECT_EQ(bed_->OpenNodeHandles(), 1);
    port_->Close(in);
    port_->Close(out);
}

struct UnopenableCase {
    const char* name;
    std::string path;
    PortError error;
};

class UnopenablePath : public BedFixture, public testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePath, DoesNotOpenAndSaysWhy)
{
    Start();
    EXPECT_EQ(port_->Open(GetParam().path), kInvalidPipe);
    EXPECT_EQ(port_->LastOpenError(), GetParam().error);
    EXPECT_NE(port_->LastErrorText(), "");
    EXPECT_EQ(bed_->OpenNodeHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    LibusbPortOnBed, UnopenablePath,
    testing::Values(
        UnopenableCase{"OtherInstance", "\\\\?\\usb#vid_03eb&pid_0004#1-3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}\\PIPE00",
                       PortError::NotFound},
        UnopenableCase{"ThirdPipe", kCartPath + "\\PIPE02", PortError::NotFound},
        UnopenableCase{"NoSuffix", kCartPath, PortError::NotFound},
        // The hub is present, but its interface 0 has one interrupt endpoint and no bulk pipes.
        UnopenableCase{"HubHasNoBulkPipe", kHubPath + "\\PIPE00", PortError::NotFound},
        UnopenableCase{"TooLong", kCartPath + std::string(200, 'x') + "\\PIPE00", PortError::PathTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibusbPortOnBed, EndpointsInTheOtherOrderOpenNeitherPipe)
{
    Start(BedOptions{.order = EndpointOrder::OutFirst});
    EXPECT_FALSE(link_->ConnectCart());
    EXPECT_EQ(link_->PipeIn(), kInvalidPipe);
    EXPECT_EQ(link_->PipeOut(), kInvalidPipe);
    EXPECT_EQ(link_->DevicePath(), kCartPath);
    EXPECT_EQ(port_->LastOpenError(), PortError::NotFound);
    EXPECT_EQ(log_.lines, kNotFoundLines);
    EXPECT_FALSE(bed_->InterfaceClaimed());
}

// --- the cart link over the port ---

class CartLinkOnBed : public BedFixture {};

TEST_F(CartLinkOnBed, FindsTheCartByItsInterfacePathAndOpensBothPipes)
{
    Start();
    ASSERT_EQ(bed_->CartInterfacePath(), kCartPath);
    ASSERT_TRUE(link_->ConnectCart()) << port_->LastErrorText();
    EXPECT_EQ(link_->FoundPath(), kCartPath);
    EXPECT_EQ(link_->DevicePath(), kCartPath);
    EXPECT_NE(link_->PipeIn(), kInvalidPipe);
    EXPECT_NE(link_->PipeOut(), kInvalidPipe);
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_EQ(bed_->OpenNodeHandles(), 1);

    // Reconnecting closes the old pipes first: still one device handle, the interface claimed.
    ASSERT_TRUE(link_->ConnectCart());
    EXPECT_EQ(bed_->OpenNodeHandles(), 1);
    EXPECT_TRUE(bed_->InterfaceClaimed());
}

TEST_F(CartLinkOnBed, EchoComesBackAsSent)
{
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        std::array<std::uint8_t, PacketSize> pattern;
        for (auto& b : pattern)
            b = static_cast<std::uint8_t>(random());
        const EchoCheck echo = link_->CheckEcho(pattern);
        EXPECT_TRUE(echo.sent.Moved(PacketSize));
        EXPECT_TRUE(echo.echoed.Moved(PacketSize));
        EXPECT_TRUE(echo.same) << "round " << round;
    }
    EXPECT_TRUE(WithCart([](sim::SimCart& c) { return c.ProtocolErrors(); }).empty());
}

TEST_F(CartLinkOnBed, TitleOfTheDemoCart)
{
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
}

struct BlockRun {
    const char* name;
    std::uint8_t write;
    std::uint8_t read;
    std::size_t blocks;
    bool queued = false;  // each command byte and its block submitted back to back
};

class BlockRunOnBed : public BedFixture, public testing::WithParamInterface<BlockRun> {};

TEST_P(BlockRunOnBed, BlocksWrittenAndReadBackKeepTheirContent)
{
    const BlockRun run = GetParam();
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    link_->SetQueued(run.queued);
    const bool rom = run.write == CmdWriteRom;
    // Programming flash only clears bits: start from an erased ROM.
    if (rom)
        WithCart([](sim::SimCart& c) { std::fill(c.Rom().begin(), c.Rom().end(), 0xFF); });

    std::vector<std::uint8_t> image(run.blocks * BlockSize);
    std::mt19937 random(42);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());

    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    for (std::size_t i = 0; i < run.blocks; ++i)
        ASSERT_TRUE(link_->SendBlock(run.write, image.data() + i * BlockSize).Moved(BlockSize)) << "block " << i;

    const bool stored = WithCart([&](sim::SimCart& c) {
        auto memory = rom ? c.Rom() : c.Sram();
        return std::equal(image.begin(), image.end(), memory.begin());
    });
    EXPECT_TRUE(stored);

    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    std::vector<std::uint8_t> back(image.size());
    for (std::size_t i = 0; i < run.blocks; ++i) {
        ASSERT_TRUE(link_->ReceiveBlock(run.read).Moved(BlockSize)) << "block " << i;
        std::copy(link_->Block().begin(), link_->Block().end(), back.begin() + i * BlockSize);
    }
    EXPECT_TRUE(back == image);
    EXPECT_TRUE(WithCart([](sim::SimCart& c) { return c.ProtocolErrors(); }).empty());
    // Queued, the block was already submitted when its command byte went out; in turn, never.
    EXPECT_EQ(bed_->MostOutstanding(), run.queued ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    CartLinkOnBed, BlockRunOnBed,
    testing::Values(BlockRun{"Rom", CmdWriteRom, CmdReadRom, 300},
                    BlockRun{"Sram", CmdWriteSram, CmdReadSram, kSramSize / BlockSize},
                    BlockRun{"RomQueued", CmdWriteRom, CmdReadRom, 300, true},
                    BlockRun{"SramQueued", CmdWriteSram, CmdReadSram, kSramSize / BlockSize, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- when the cart misbehaves ---

class FaultsOnBed : public BedFixture {};

TEST_F(FaultsOnBed, TransferThatNeverCompletesFailsAtTheTimeBound)
{
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    port_->SetTimeout(200ms);
    bed_->HoldTransfers(true);
    const std::vector<std::uint8_t> packet(PacketSize, 0);
    LinkTransfer r = link_->SendPacket(CmdEchoWrite, packet.data());
    EXPECT_FALSE(r.commandSent);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PortError::Timeout);
    EXPECT_NE(port_->LastErrorText().find("timed out"), std::string::npos) << port_->LastErrorText();
    // libusb gave up on both calls and took its requests back.
    EXPECT_EQ(bed_->Discarded(), 2u);
    EXPECT_EQ(bed_->InFlight(), 0);

    // Once the cart answers again, so does the link.
    bed_->HoldTransfers(false);
    EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
}

TEST_F(FaultsOnBed, ReadWithNothingToSendTimesOut)
{
    Start();
    ExpectProtocolErrors();  // the read that has no command
    ASSERT_TRUE(link_->ConnectCart());
    port_->SetTimeout(200ms);
    // No command before it: the cart has nothing to send and only NAKs.
    std::vector<std::uint8_t> block(BlockSize);
    TransferResult r = port_->Read(link_->PipeIn(), block.data(), BlockSize);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PortError::Timeout);
    EXPECT_EQ(bed_->Discarded(), 1u);
}

TEST_F(FaultsOnBed, StalledCallFailsAndTheNextCommandGoesThrough)
{
    // Call 3 is the title block's command byte.
    Start({}, {sim::Fault{sim::FaultKind::Stall, 3}});
    // The block is still asked for, without the command the cart never took.
    ExpectProtocolErrors();
    ASSERT_TRUE(link_->ConnectCart());
    port_->SetTimeout(200ms);
    ASSERT_TRUE(link_->SetCartAddress(TitleAddress).Moved(PacketSize));
    LinkTransfer lost = link_->ReceiveBlock(CmdReadRom);
    EXPECT_FALSE(lost.commandSent);
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
}

TEST_F(FaultsOnBed, InterfaceHeldByAnotherProgramIsBusy)
{
    Start();
    bed_->ClaimedElsewhere(true);
    EXPECT_FALSE(link_->ConnectCart());
    EXPECT_EQ(port_->LastOpenError(), PortError::Busy);
    // The cure between the two lines: close the other program.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{
                              kNotFoundLines[0], OpenFailureAdvice(PortError::Busy, *port_, OpenAdviceFor::Log), ""}));
    EXPECT_EQ(bed_->OpenNodeHandles(), 0);

    bed_->ClaimedElsewhere(false);
    EXPECT_TRUE(link_->ConnectCart());
}

// Call 4 is the block's payload, after the address packet (calls 1 and 2) and the command byte.
TEST_F(FaultsOnBed, ShortBlockReadReportsTheBytesThatCameAndKeepsTheRest)
{
    Start({}, {sim::Fault{sim::FaultKind::Short, 4}});
    ASSERT_TRUE(link_->ConnectCart());
    std::vector<std::uint8_t> block(BlockSize, 0xA5);
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    LinkTransfer r = link_->ReceiveBlock(CmdReadRom, block.data());
    EXPECT_TRUE(r.commandSent);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 100u);
    const std::vector<std::uint8_t> rom = WithCart([](sim::SimCart& c) {
        return std::vector<std::uint8_t>(c.Rom().begin(), c.Rom().begin() + 100);
    });
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), block.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + 100, block.end(),
                            [](std::uint8_t b) { return b == 0xA5; }));
}

TEST_F(FaultsOnBed, ShortBlockWriteReportsTheBytesTheCartTook)
{
    Start({}, {sim::Fault{sim::FaultKind::Short, 4}});
    ExpectProtocolErrors();  // the cart takes a block of 100 bytes
    ASSERT_TRUE(link_->ConnectCart());
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    std::array<std::uint8_t, BlockSize> block{};
    LinkTransfer r = link_->SendBlock(CmdWriteSram, block.data());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 100u);
    EXPECT_FALSE(r.Moved(BlockSize));
}

struct RemovalCase {
    const char* name;
    bool unplugFromBus;         // the device leaves sysfs, as when the cable is pulled
    std::uint64_t cartGoneAt;   // else the cart stops answering at this transfer call
};

class RemovalOnBed : public BedFixture, public testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalOnBed, TransfersFailAndTheNextConnectFindsNoCart)
{
    const RemovalCase c = GetParam();
    std::vector<sim::Fault> faults;
    if (!c.unplugFromBus)
        faults.push_back({sim::FaultKind::Unplug, c.cartGoneAt});
    Start({}, faults);
    ASSERT_TRUE(link_->ConnectCart());
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(link_->ReceiveBlock(CmdReadRom).Moved(BlockSize));
    if (c.unplugFromBus)
        bed_->Unplug();

    for (int i = 0; i < 3; ++i) {
        LinkTransfer r = link_->ReceiveBlock(CmdReadRom);
        EXPECT_FALSE(r.commandSent);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error, PortError::None);
    }
    EXPECT_FALSE(link_->ConnectCart());
    EXPECT_EQ(log_.lines, kNotFoundLines);
    EXPECT_EQ(link_->PipeIn(), kInvalidPipe);
    EXPECT_EQ(link_->PipeOut(), kInvalidPipe);
}

INSTANTIATE_TEST_SUITE_P(FaultsOnBed, RemovalOnBed,
                         testing::Values(RemovalCase{"Unplugged", true, 0}, RemovalCase{"CartStopsAnswering", false, 23}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- queued: the same faults end as they do in turn ---

// Where a fault strikes, counted in the calls the link makes: the address
// packet is calls 1 and 2, the four SRAM blocks written are 3 to 10 (command,
// block), the next address 11 and 12, the four blocks read 13 to 20.
struct QueuedFault {
    const char* name;
    std::uint64_t stallUrb = 0;                // the bed answers this request with a STALL
    std::vector<sim::Fault> faults;            // the cart never answers (stall) or goes (unplug)
    int unplugAfterStep = -1;                  // the cable is pulled after this step
};

void PrintTo(const QueuedFault& c, std::ostream* os)
{
    *os << c.name;
}

// What a run leaves: every step's result and error text as the link saw
// them, the bytes that reached either side, the SRAM, and the halts cleared.
struct ScenarioRun {
    std::vector<std::string> steps;
    std::vector<std::string> moved;  // the trace's transfers that moved bytes, in order
    std::vector<std::uint8_t> sram;
    int haltsCleared = 0;
    int mostOutstanding = 0;
};

std::string StepText(const char* what, const LinkTransfer& r, const std::string& errorText)
{
    return std::string(what) + (r.commandSent ? " sent" : " unsent") + (r.ok ? " ok " : " failed ") +
           std::to_string(r.bytes) + " " + PortErrorText(r.error) + " | " + errorText;
}

ScenarioRun RunScenario(const QueuedFault& c, bool queued)
{
    const std::filesystem::path folder = test::MakeUniqueTempFolder("zrcart-queued-bed");
    ScenarioRun run;
    ManualClock clock;
    sim::SimOptions options;
    options.clock = &clock;
    options.faults = c.faults;
    options.traceFile = folder / "trace.txt";
    {
        sim::SimCart cart(options);
        UmockdevBed bed(cart, BedOptions{.stallUrb = c.stallUrb});
        EXPECT_TRUE(bed.Ok()) << bed.Error();
        {
            LibusbPort port;
            LogRecorder log;
            CartLink link(port, log);
            EXPECT_TRUE(link.ConnectCart());
            link.SetQueued(queued);
            port.SetTimeout(200ms);
            int step = 0;
            const auto record = [&](const char* what, const LinkTransfer& r) {
                run.steps.push_back(StepText(what, r, port.LastErrorText()));
                if (step++ == c.unplugAfterStep)
                    bed.Unplug();
            };
            std::vector<std::uint8_t> image(4 * BlockSize);
            std::mt19937 random(3);
            for (auto& b : image)
                b = static_cast<std::uint8_t>(random());
            record("address", link.SetCartAddress(0));
            for (int i = 0; i < 4; ++i)
                record("write", link.SendBlock(CmdWriteSram, image.data() + i * BlockSize));
            record("address", link.SetCartAddress(0));
            for (int i = 0; i < 4; ++i)
                record("read", link.ReceiveBlock(CmdReadSram));
            run.steps.push_back("title " + link.ReadCartTitle());
        }
        run.haltsCleared = bed.HaltsCleared();
        run.mostOutstanding = bed.MostOutstanding();
        bed.WithCart([&](sim::SimCart& c2) {
            run.sram.assign(c2.Sram().begin(), c2.Sram().begin() + 4 * BlockSize);
            return 0;
        });
    }
    run.moved = usbbed::MovedTraceLines(folder / "trace.txt");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

class QueuedOnBed : public testing::TestWithParam<QueuedFault> {};

TEST_P(QueuedOnBed, EndsAsTheSameFaultInTurn)
{
    const QueuedFault& c = GetParam();
    const ScenarioRun plain = RunScenario(c, false);
    const ScenarioRun queued = RunScenario(c, true);
    EXPECT_EQ(queued.steps, plain.steps);
    // No byte went twice, none out of order, none lost.
    EXPECT_EQ(queued.moved, plain.moved);
    EXPECT_EQ(queued.sram, plain.sram);
    EXPECT_EQ(queued.haltsCleared, plain.haltsCleared);
    EXPECT_EQ(plain.haltsCleared, c.stallUrb != 0 ? 1 : 0);
    EXPECT_EQ(plain.mostOutstanding, 1);
    EXPECT_EQ(queued.mostOutstanding, 2);
    // The fault did strike: some step failed.
    EXPECT_TRUE(std::any_of(plain.steps.begin(), plain.steps.end(),
                            [](const std::string& s) { return s.find("failed") != std::string::npos ||
                                                              s.find(" unsent") != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(
    QueuedOnBed, QueuedOnBed,
    testing::Values(QueuedFault{"WriteCommandStalls", 5, {}}, QueuedFault{"WrittenBlockStalls", 6, {}},
                    QueuedFault{"ReadCommandStalls", 15, {}}, QueuedFault{"ReadBlockStalls", 16, {}},
                    QueuedFault{"WriteCommandNeverCompletes", 0, {{sim::FaultKind::Stall, 5}}},
                    QueuedFault{"WrittenBlockNeverCompletes", 0, {{sim::FaultKind::Stall, 6}}},
                    QueuedFault{"ReadCommandNeverCompletes", 0, {{sim::FaultKind::Stall, 15}}},
                    QueuedFault{"ReadBlockNeverCompletes", 0, {{sim::FaultKind::Stall, 16}}},
                    QueuedFault{"CartGoesAtAWrittenBlock", 0, {{sim::FaultKind::Unplug, 6}}},
                    QueuedFault{"CartGoesAtAReadCommand", 0, {{sim::FaultKind::Unplug, 15}}},
                    QueuedFault{"UnpluggedMidRead", 0, {}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A queued block behind a command byte the cart never takes: libusb ends the
// command at the time bound, and the block, which waited behind it on the
// same endpoint, goes out after it as it would in turn, once.
TEST_F(FaultsOnBed, QueuedPairThatNeverCompletesIsTakenBackWithinTheBound)
{
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    link_->SetQueued(true);
    port_->SetTimeout(200ms);
    bed_->HoldTransfers(true);
    const std::vector<std::uint8_t> packet(PacketSize, 0);
    const auto start = std::chrono::steady_clock::now();
    LinkTransfer r = link_->SendPacket(CmdEchoWrite, packet.data());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.commandSent);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PortError::Timeout);
    EXPECT_NE(port_->LastErrorText().find("timed out"), std::string::npos) << port_->LastErrorText();
    // Both submitted together, both taken back, the packet once more on its own as in turn.
    EXPECT_EQ(bed_->MostOutstanding(), 2);
    EXPECT_EQ(bed_->Discarded(), 3u);
    EXPECT_EQ(bed_->InFlight(), 0);
    EXPECT_LT(took, 10s);  // a hang shows here, not in the suite's timeout

    bed_->HoldTransfers(false);
    EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
}

// The check runs in a child process, as an unprivileged user when the tests
// run as root (root opens any node whatever its mode).
TEST_F(FaultsOnBed, NodeWeMayNotOpenIsPermissionDenied)
{
    // No port in this process: the child's libusb must be the only one on the bed.
    Start({}, {}, false);
    ASSERT_EQ(chmod(bed_->DevNodeFile().c_str(), 0), 0);
    // The child's libusb makes its hotplug socket in the bed's root folder,
    // and umockdev's preload connects to the node's ioctl socket as it opens.
    ASSERT_EQ(chmod(bed_->RootDir().c_str(), 01777), 0);
    ASSERT_EQ(chmod((bed_->RootDir() + "/ioctl" + bed_->DevNode()).c_str(), 0777), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        int code = 0;
        {
            LibusbPort port;
            LogRecorder log;
            CartLink link(port, log);
            if (link.ConnectCart())
                code = 11;
            else if (port.LastOpenError() != PortError::PermissionDenied) {
                std::fprintf(stderr, "child: %s\n", port.LastErrorText().c_str());
                code = 12 + static_cast<int>(port.LastOpenError());
            }
            else if (link.DevicePath() != kCartPath)
                code = 30;
        }
        _exit(code);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 400 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(50ms);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop root, 11: opened, 12+n: open error n, 30: wrong path";
}

}  // namespace
}  // namespace zr
