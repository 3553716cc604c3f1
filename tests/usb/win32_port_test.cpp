// The Windows port end to end: its real Win32 calls against named pipes that
// a thread serves from the simulated cart, as the cart's driver serves its pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"
#include "link/cart_link.h"
#include "link/interface_path.h"
#include "ops/operations.h"
#include "sim/sim_cart.h"
#include "support/recording_frame.h"
#include "support/temp_dir.h"
#include "usb/late_cancel_device.h"
#include "usb/pipe_cart.h"
#include "usb/win32_port.h"

namespace zr {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kNotFoundLines = {"ZR USB FLASH Cart is not found!", ""};

struct LogRecorder final : LogSink {
    std::vector<std::string> lines;
    void LogLine(std::string_view line) override { lines.emplace_back(line); }
};

// The Windows port with the interface paths of the pipes this test serves in
// place of SetupAPI's (none given: SetupAPI's own), counting the pipes that
// are open through it.
class ListedWin32Port final : public UsbPort {
public:
    using Lister = std::function<std::vector<std::string>()>;
    explicit ListedWin32Port(Lister lister = {}) : lister_(std::move(lister)) {}

    std::vector<std::string> ListInterfacePaths() override
    {
        return lister_ ? lister_() : port_.ListInterfacePaths();
    }
    PipeHandle Open(const std::string& path) override
    {
        const PipeHandle pipe = port_.Open(path);
        if (pipe != kInvalidPipe)
            open_.insert(pipe);
        return pipe;
    }
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override { return port_.Read(pipe, dst, n); }
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        return port_.Write(pipe, src, n);
    }
    QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                 const std::uint8_t* second, std::size_t secondSize) override
    {
        return port_.WriteThenWrite(pipe, first, firstSize, second, secondSize);
    }
    QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                std::uint8_t* dst, std::size_t size) override
    {
        return port_.WriteThenRead(out, first, firstSize, in, dst, size);
    }
    void Close(PipeHandle pipe) override
    {
        open_.erase(pipe);
        port_.Close(pipe);
    }
    PortError LastOpenError() const override { return port_.LastOpenError(); }
    std::string LastErrorText() const override { return port_.LastErrorText(); }
    void SetTimeout(std::chrono::milliseconds timeout) override { port_.SetTimeout(timeout); }
    std::string AccessCure() const override { return port_.AccessCure(); }
    std::string AccessCommands() const override { return port_.AccessCommands(); }

    // How many pipes are open through this port.
    int OpenPipeCount() const { return static_cast<int>(open_.size()); }

private:
    Win32Port port_;
    Lister lister_;
    std::set<PipeHandle> open_;
};

// The Win32 codes a driver or the pipe layer gives, and what the port makes of them.
TEST(Win32ErrorReason, MapsCodesToThePortsReasons)
{
    const struct {
        unsigned long code;
        PortError reason;
    } cases[] = {
        {0, PortError::None},
        {2, PortError::NotFound},             // ERROR_FILE_NOT_FOUND
        {3, PortError::NotFound},             // ERROR_PATH_NOT_FOUND
        {123, PortError::NotFound},           // ERROR_INVALID_NAME
        {5, PortError::PermissionDenied},     // ERROR_ACCESS_DENIED
        {32, PortError::Busy},                // ERROR_SHARING_VIOLATION
        {231, PortError::Busy},               // ERROR_PIPE_BUSY
        {121, PortError::Timeout},            // ERROR_SEM_TIMEOUT
        {995, PortError::Timeout},            // ERROR_OPERATION_ABORTED: taken back at the bound
        {1167, PortError::Disconnected},      // ERROR_DEVICE_NOT_CONNECTED
        {433, PortError::Disconnected},       // ERROR_NO_SUCH_DEVICE
        {109, PortError::Disconnected},       // ERROR_BROKEN_PIPE
        {233, PortError::Disconnected},       // ERROR_PIPE_NOT_CONNECTED
        {206, PortError::PathTooLong},        // ERROR_FILENAME_EXCED_RANGE
        {87, PortError::Other},               // ERROR_INVALID_PARAMETER
        {31, PortError::Stall},               // ERROR_GEN_FAILURE: a stalled endpoint
        {1168, PortError::NotFound},          // ERROR_NOT_FOUND
        {6, PortError::Disconnected},         // ERROR_INVALID_HANDLE: the device went away
        {21, PortError::Disconnected},        // ERROR_NOT_READY
        {1117, PortError::Disconnected},      // ERROR_IO_DEVICE
        {4319, PortError::Disconnected},      // ERROR_DEVICE_NOT_AVAILABLE
        {1450, PortError::Other},             // ERROR_NO_SYSTEM_RESOURCES
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32ErrorReason(c.code), c.reason) << "code " << c.code;
}

// This machine has no cart: SetupAPI lists none, and the fallback path opens no pipe.
TEST(Win32PortWithoutCart, FallbackPathFailsCleanly)
{
    for (const std::string& path : ListUsbDeviceInterfaces())
        EXPECT_EQ(path.find(kMatchText), std::string::npos) << path;

    ListedWin32Port port;
    LogRecorder log;
    CartLink link(port, log);
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), FallbackDevicePath);
    EXPECT_EQ(log.lines, kNotFoundLines);
    EXPECT_EQ(port.LastOpenError(), PortError::NotFound) << port.LastErrorText();
    EXPECT_EQ(link.PipeIn(), kInvalidPipe);
    EXPECT_EQ(link.PipeOut(), kInvalidPipe);
    EXPECT_EQ(port.OpenPipeCount(), 0);
}

// Another program holds the cart's pipes: the open fails as busy, and the log names the cause.
TEST(Win32PortWithHeldCart, OpenFailsAsBusy)
{
    pipebed::HeldPipes held;
    ASSERT_TRUE(held.Ok());
    ListedWin32Port port([&held] { return std::vector<std::string>{held.InterfacePath()}; });
    LogRecorder log;
    CartLink link(port, log);
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(port.LastOpenError(), PortError::Busy) << port.LastErrorText();
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             kNotFoundLines[0], OpenFailureAdvice(PortError::Busy, port, OpenAdviceFor::Log), ""}));
    EXPECT_EQ(port.OpenPipeCount(), 0);
}

// A driver whose cancel completes late: at the bound the port takes the read
// back, and the driver lets go of it only once an answer is in. The port waits
// for that, so the answer lands before the call returns (the transfer counts
// as done) and never in the caller's buffer afterwards, nor in the next
// transfer's; in turn and queued behind its command byte alike.
TEST(Win32PortWithLateCancel, WaitsUntilTheDriverLetsGoOfTheTransfer)
{
    pipebed::LateCancelDevice device;
    ASSERT_TRUE(device.Ok()) << device.Error();
    constexpr auto kBound = 200ms;
    constexpr std::uint8_t kUntouched = 0xEE;
    Win32Port port;
    port.SetTimeout(kBound);
    const PipeHandle in = port.Open(pipebed::LateCancelDevice::Path());
    const PipeHandle out = port.Open(pipebed::LateCancelDevice::Path());
    ASSERT_NE(in, kInvalidPipe) << port.LastErrorText();
    ASSERT_NE(out, kInvalidPipe) << port.LastErrorText();
    std::uint8_t previous = kUntouched;
    // Twice in turn, in the same record: the second would see the first's answer.
    for (const bool queued : {false, false, true}) {
        SCOPED_TRACE(queued ? "queued" : "in turn");
        std::array<std::uint8_t, BlockSize> buffer;
        buffer.fill(kUntouched);
        const std::uint8_t command = CmdReadRom;
        const auto start = std::chrono::steady_clock::now();
        TransferResult read;
        if (queued) {
            const QueuedResults both = port.WriteThenRead(out, &command, 1, in, buffer.data(), buffer.size());
            EXPECT_TRUE(both.first.ok && both.first.bytes == 1) << port.LastErrorText();
            read = both.second;
        } else {
            read = port.Read(in, buffer.data(), buffer.size());
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        const auto atReturn = buffer;

        EXPECT_TRUE(read.ok) << PortErrorText(read.error) << ": " << port.LastErrorText();
        EXPECT_EQ(read.bytes, BlockSize);
        EXPECT_GE(waited, kBound + std::chrono::milliseconds(pipebed::LateCancelDevice::kLateMs));
        // One answer, whole, and not the one before.
        EXPECT_NE(atReturn[0], kUntouched);
        EXPECT_NE(atReturn[0], previous) << "the answer of the transfer before";
        EXPECT_EQ(std::count(atReturn.begin(), atReturn.end(), atReturn[0]), static_cast<long>(BlockSize));
        previous = atReturn[0];
        // Any completion still to come would land in this time (waiting lets wine deliver it).
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * pipebed::LateCancelDevice::kLateMs / 2));
        EXPECT_EQ(buffer, atReturn) << "the buffer was written after the call returned";
    }
}

// The simulated cart behind named pipes, reached through Win32Port and CartLink.
class PipeCartTest : public testing::Test {
protected:
    void Start(std::vector<sim::Fault> faults = {}, std::chrono::milliseconds timeout = 2s,
               pipebed::PipeCartOptions pipeOptions = {})
    {
        sim::SimOptions options;
        options.faults = std::move(faults);
        cart_ = std::make_unique<sim::SimCart>(std::move(options));
        pipes_ = std::make_unique<pipebed::PipeCart>(*cart_, pipeOptions);
        ASSERT_TRUE(pipes_->Ok()) << pipes_->Error();
        port_ = std::make_unique<ListedWin32Port>([this] { return pipes_->Listed(); });
        port_->SetTimeout(timeout);
        link_ = std::make_unique<CartLink>(*port_, log_);
    }

    // What the cart holds, read while the server leaves it alone.
    std::vector<std::uint8_t> Memory(bool rom, std::size_t from, std::size_t n)
    {
        std::vector<std::uint8_t> bytes;
        pipes_->WithCart([&](sim::SimCart& cart) {
            const auto memory = rom ? cart.Rom() : cart.Sram();
            bytes.assign(memory.begin() + static_cast<std::ptrdiff_t>(from),
                         memory.begin() + static_cast<std::ptrdiff_t>(from + n));
        });
        return bytes;
    }

    std::unique_ptr<sim::SimCart> cart_;
    std::unique_ptr<pipebed::PipeCart> pipes_;
    std::unique_ptr<ListedWin32Port> port_;
    LogRecorder log_;
    std::unique_ptr<CartLink> link_;
};

// The same exchanges with each command and its payload as two calls in turn
// and queued (both in flight together): the same bytes and the same results.
class InTurnOrQueued : public PipeCartTest, public testing::WithParamInterface<bool> {
protected:
    void Start(std::vector<sim::Fault> faults = {}, std::chrono::milliseconds timeout = 2s,
               pipebed::PipeCartOptions pipeOptions = {})
    {
        PipeCartTest::Start(std::move(faults), timeout, pipeOptions);
        link_->SetQueued(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Win32Port, InTurnOrQueued, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Queued" : "InTurn"; });

TEST_P(InTurnOrQueued, DetectFindsTheCartAndItsTitle)
{
    Start();
    test::RecordingFrame frame;
    RandomGenerator random;
    EXPECT_EQ(Detect(frame, *link_, random).outcome, Outcome::Done) << frame.Dump();
    EXPECT_EQ(frame.Log(), (std::vector<std::string>{"ZR USB FLASH Cart is present!", ""}));
    EXPECT_EQ(frame.Titles(), std::vector<std::string>{"ZR DEMO CART"});
    EXPECT_EQ(link_->DevicePath(), pipes_->InterfacePath());
    EXPECT_EQ(port_->OpenPipeCount(), 2);
}

// Runs of blocks each way: ROM and SRAM read, SRAM written then read back.
TEST_P(InTurnOrQueued, BlocksWrittenAndReadBack)
{
    Start();
    ASSERT_TRUE(link_->ConnectCart());
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    for (std::size_t k = 0; k < 8; ++k) {
        ASSERT_TRUE(link_->ReceiveBlock(CmdReadRom).Moved(BlockSize)) << "block " << k;
        EXPECT_EQ(std::vector<std::uint8_t>(link_->Block().begin(), link_->Block().end()),
                  Memory(true, k * BlockSize, BlockSize))
            << "ROM block " << k;
    }

    const auto image = test::PatternBytes(4 * BlockSize, 7);
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    for (std::size_t k = 0; k < 4; ++k)
        ASSERT_TRUE(link_->SendBlock(CmdWriteSram, image.data() + k * BlockSize).Moved(BlockSize)) << "block " << k;
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    std::vector<std::uint8_t> back;
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(link_->ReceiveBlock(CmdReadSram).Moved(BlockSize)) << "block " << k;
        back.insert(back.end(), link_->Block().begin(), link_->Block().end());
    }
    EXPECT_EQ(back, image);
    EXPECT_EQ(Memory(false, 0, image.size()), image);
}

// The title block never arrives: the read ends at the bound, and the next exchange is clean.
TEST_P(InTurnOrQueued, TransferThatNeverCompletesFailsAtTheBound)
{
    // Transfers: CmdSetAddress, its packet, CmdReadRom, then the block read (4).
    Start({sim::Fault{sim::FaultKind::Stall, 4}}, 300ms);
    ASSERT_TRUE(link_->ConnectCart());
    ASSERT_TRUE(link_->SetCartAddress(TitleAddress).Moved(PacketSize));
    const auto start = std::chrono::steady_clock::now();
    const LinkTransfer stalled = link_->ReceiveBlock(CmdReadRom);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.error, PortError::Timeout) << port_->LastErrorText();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);

    EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    ASSERT_TRUE(link_->ReceiveBlock(CmdReadRom).Moved(BlockSize));
    EXPECT_EQ(std::vector<std::uint8_t>(link_->Block().begin(), link_->Block().end()),
              Memory(true, 0, BlockSize));
}

// The cart stops taking what the host sends, just before a command byte: the
// exchange fails at the bound and no payload reaches the cart without its
// command. Queued, the payload waiting behind the command (or the read for its
// answer) is taken back with it, so the pair ends at one bound, not two.
TEST_P(InTurnOrQueued, CommandTheCartNeverTakesFailsAtTheBound)
{
    constexpr auto kBound = 500ms;
    for (const bool toCart : {true, false}) {
        SCOPED_TRACE(toCart ? "block to the cart" : "block from the cart");
        // The host's messages: CmdSetAddress, its packet (2), then the first block's command and the block (4).
        pipebed::PipeCartOptions pipeOptions;
        pipeOptions.holdAfter = toCart ? 4 : 2;
        Start({}, kBound, pipeOptions);
        ASSERT_TRUE(link_->ConnectCart());
        ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
        const auto image = test::PatternBytes(2 * BlockSize, 11);
        const std::vector<std::uint8_t> before = Memory(false, 0, image.size());
        std::vector<std::uint8_t> block(BlockSize, 0xA5);
        const auto exchange = [&](std::size_t k) {
            return toCart ? link_->SendBlock(CmdWriteSram, image.data() + k * BlockSize)
                          : link_->ReceiveBlock(CmdReadSram, block.data());
        };
        if (toCart) {
            ASSERT_TRUE(exchange(0).Moved(BlockSize));
        }

        const auto start = std::chrono::steady_clock::now();
        const LinkTransfer held = exchange(1);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(held.Moved(BlockSize));
        EXPECT_FALSE(held.commandSent);
        EXPECT_EQ(held.error, PortError::Timeout) << port_->LastErrorText();
        EXPECT_GE(waited, kBound);
        if (GetParam()) {
            EXPECT_LT(waited, 2 * kBound) << "the payload behind the command was not taken back with it";
        }
        EXPECT_LT(waited, 6 * kBound);
        if (toCart) {
            EXPECT_EQ(Memory(false, 0, BlockSize), std::vector<std::uint8_t>(image.begin(), image.begin() + BlockSize));
            EXPECT_EQ(Memory(false, BlockSize, BlockSize),
                      std::vector<std::uint8_t>(before.begin() + BlockSize, before.end()))
                << "a block reached the cart without its command";
        } else {
            EXPECT_EQ(block, std::vector<std::uint8_t>(BlockSize, 0xA5))
                << "the block buffer was written";
        }

        // The pipes opened anew take everything again.
        ASSERT_TRUE(link_->ConnectCart());
        EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART");
        link_.reset();
        port_.reset();
        pipes_.reset();
    }
}

// The cart goes away in the middle of a run of blocks: the transfers fail,
// and the next connect finds no cart.
TEST_P(InTurnOrQueued, CartThatGoesAwayMidRun)
{
    Start({sim::Fault{sim::FaultKind::Unplug, 10}}, 1s);
    ASSERT_TRUE(link_->ConnectCart());
    ASSERT_TRUE(link_->SetCartAddress(0).Moved(PacketSize));
    int failed = 0;
    PortError error = PortError::None;
    for (int k = 0; k < 8; ++k) {
        const LinkTransfer t = link_->ReceiveBlock(CmdReadRom);
        if (!t.Moved(BlockSize)) {
            ++failed;
            if (error == PortError::None)
                error = t.ok ? PortError::None : t.error;
        } else {
            EXPECT_EQ(failed, 0) << "a block came after the cart went away";
        }
    }
    EXPECT_GE(failed, 4);
    EXPECT_EQ(error, PortError::Disconnected) << port_->LastErrorText();

    log_.lines.clear();
    EXPECT_FALSE(link_->ConnectCart());
    EXPECT_EQ(link_->DevicePath(), FallbackDevicePath);
    EXPECT_EQ(log_.lines, kNotFoundLines);
    EXPECT_EQ(port_->OpenPipeCount(), 0);
}

// What a dump leaves in its folder: each file's name and bytes.
std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

// A whole read on the command line's terms (the dump replaces the file only
// when whole), with the cart failing in each way the stand-in can: queued,
// it ends as in turn, with the same log, outcome, byte count and files.
TEST_F(PipeCartTest, QueuedReadEndsAsInTurn)
{
    const struct {
        const char* name;
        std::vector<sim::Fault> faults;
        std::uint64_t holdAfter;
    } cases[] = {
        {"whole", {}, 0},
        // The title (2 exchanges), the start address, then blocks of two transfers each.
        {"a block that never comes", {sim::Fault{sim::FaultKind::Stall, 14}}, 0},
        {"a command the cart never takes", {}, 11},
        {"a cart that goes away", {sim::Fault{sim::FaultKind::Unplug, 12}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Ending {
            std::vector<std::string> log;
            Outcome outcome;
            std::optional<std::int64_t> bytes;
            std::map<std::string, std::vector<std::uint8_t>> files;
        };
        std::vector<Ending> endings;
        const test::TempDir dir;
        for (const bool queued : {false, true}) {
            pipebed::PipeCartOptions pipeOptions;
            pipeOptions.holdAfter = c.holdAfter;
            Start(c.faults, 300ms, pipeOptions);
            link_->SetQueued(queued);
            test::RecordingFrame frame;
            frame.sizeText = "16384";
            frame.saveAnswer = dir.File("dump.zr");
            const OperationResult result = Read(frame, *link_, nullptr, DumpMode::ReplaceWhenComplete);
            endings.push_back({frame.Log(), result.outcome, result.bytes, FolderFiles(dir.Path())});
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                std::filesystem::remove(entry.path());
            link_.reset();
            port_.reset();
            pipes_.reset();
        }
        EXPECT_EQ(endings[1].log, endings[0].log);
        EXPECT_EQ(endings[1].outcome, endings[0].outcome);
        EXPECT_EQ(endings[1].bytes, endings[0].bytes);
        EXPECT_EQ(endings[1].files, endings[0].files);
        if (std::string(c.name) != "whole") {
            EXPECT_NE(endings[0].outcome, Outcome::Done);
        }
    }
}

// Each connect closes the pipes of the one before: the port never holds more than one of each.
TEST_F(PipeCartTest, ReconnectingHoldsOnePipeOfEach)
{
    Start();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(link_->ConnectCart()) << "round " << round;
        EXPECT_EQ(port_->OpenPipeCount(), 2);
        EXPECT_EQ(link_->ReadCartTitle(), "ZR DEMO CART") << "round " << round;
    }
    // The server sees each old client go when it goes; give it a moment.
    int in = 0;
    int out = 0;
    for (int wait = 0; wait < 100; ++wait) {
        pipes_->WithCart([&](sim::SimCart& cart) {
            in = cart.OpenPipeCount(kPipeInSuffix);
            out = cart.OpenPipeCount(kPipeOutSuffix);
        });
        if (in == 1 && out == 1)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 1);
}

}  // namespace
}  // namespace zr
