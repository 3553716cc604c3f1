/*
 * Runs the cart link against the simulated cart through the port adapter, checking that the port
 * behaves as the link expects of a real one. Calls pass from link to port to cart, and the tests
 * look at both ends: results and log lines on the host side, memories, pipe counts and transfer
 * counts on the cart's. The link uses the port and the port uses the cart, so they are built in
 * the order cart, port, link and taken down in reverse. The last tests compare queued with plain
 * submission, in content and in modelled frames.
 */
#include "sim/sim_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/cart_link.h"
#include "link/interface_path.h"
#include "link/scripted_port.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The port opens a pipe by its full name, the interface path followed by the pipe's suffix.
const std::string kIn = SimPort::InterfacePath() + std::string(kPipeInSuffix);
const std::string kOut = SimPort::InterfacePath() + std::string(kPipeOutSuffix);

struct SimPortTest : ::testing::Test {
    // Builds the whole chain afresh. Call it once per test: a second call would destroy the old
    // cart while the old port, which closes its pipes on that cart, still refers to it.
    sim::SimCart& Make(std::vector<sim::Fault> faults = {})
    {
        sim::SimOptions o;
        o.clock = &clock;
        o.faults = std::move(faults);
        o.eraseTime = 2s;
        cart = std::make_unique<sim::SimCart>(std::move(o));
        port = std::make_unique<SimPort>(*cart);
        link = std::make_unique<CartLink>(*port, log);
        return *cart;
    }
    // The link goes before the port it uses, and the port before the cart, because the port closes
    // its open pipes on the cart when destroyed.
    ~SimPortTest() override
    {
        link.reset();
        port.reset();
    }

    ManualClock clock;
    test::RecordingLog log;
    std::unique_ptr<sim::SimCart> cart;
    std::unique_ptr<SimPort> port;
    std::unique_ptr<CartLink> link;
};

TEST_F(SimPortTest, ListsTheCartInTheWindowsFormTheLinkMatches)
{
    Make();
    const std::string path = SimPort::InterfacePath();
    EXPECT_EQ(path.rfind("\\\\?\\usb#vid_03eb&pid_0004#", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - kUsbDeviceInterfaceClass.size()), kUsbDeviceInterfaceClass);
    EXPECT_EQ(port->ListInterfacePaths(), std::vector<std::string>{path});
    EXPECT_TRUE(link->ConnectCart());
    EXPECT_EQ(link->DevicePath(), path);
}

TEST_F(SimPortTest, OpensOnlyItsTwoPipesAndEachOnlyOneWay)
{
    Make();
    // The fallback path has a valid suffix but isn't the simulated device, so the port compares
    // the whole name and not just its end.
    EXPECT_EQ(port->Open(std::string(FallbackDevicePath) + std::string(kPipeInSuffix)), kInvalidPipe);
    EXPECT_EQ(port->LastOpenError(), PortError::NotFound);
    EXPECT_EQ(port->Open(SimPort::InterfacePath() + "\\PIPE02"), kInvalidPipe);
    EXPECT_EQ(port->Open(SimPort::InterfacePath()), kInvalidPipe);
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);

    const PipeHandle in = port->Open(kIn);
    const PipeHandle out = port->Open(kOut);
    ASSERT_NE(in, kInvalidPipe);
    ASSERT_NE(out, kInvalidPipe);
    EXPECT_NE(in, out);
    // The first byte is the echo-read command. The same buffer later takes the 64 bytes of the
    // answer.
    std::uint8_t b[64] = {CmdEchoRead};
    EXPECT_FALSE(port->Write(in, b, 1).ok);
    EXPECT_FALSE(port->Read(out, b, 64).ok);
    EXPECT_EQ(cart->TransferCount(), 0u);  // refused before reaching the cart
    EXPECT_TRUE(port->Write(out, b, 1).ok);
    EXPECT_TRUE(port->Read(in, b, 64).ok);

    port->Close(in);
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);
    // A closed handle is dead, though the cart itself is still there and answering.
    EXPECT_FALSE(port->Read(in, b, 64).ok);
}

TEST_F(SimPortTest, ClosingThePortClosesWhatIsOpen)
{
    Make();
    port->Open(kIn);
    port->Open(kOut);
    // The pipes were opened on the port directly, so it is the port's destructor, not the link's,
    // that has to close them.
    link.reset();
    port.reset();
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);
    EXPECT_EQ(cart->OpenPipeCount(kPipeOutSuffix), 0);
}

TEST_F(SimPortTest, LinkReadsTheDemoTitleAndRoundTripsTheEcho)
{
    Make();
    ASSERT_TRUE(link->ConnectCart());
    EXPECT_EQ(link->DevicePath(), SimPort::InterfacePath());
    // The link drops the padding: the image holds 20 characters, 8 of them trailing spaces.
    EXPECT_EQ(link->ReadCartTitle(), "ZR DEMO CART");

    std::array<std::uint8_t, PacketSize> pattern;
    for (std::size_t i = 0; i < PacketSize; ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 3);
    const EchoCheck echo = link->CheckEcho(pattern);
    EXPECT_TRUE(echo.sent.Moved(PacketSize));
    EXPECT_TRUE(echo.echoed.Moved(PacketSize));
    EXPECT_TRUE(echo.same);
    EXPECT_TRUE(cart->ProtocolErrors().empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SimPortTest, LinkWritesAndReadsBackSram)
{
    Make();
    ASSERT_TRUE(link->ConnectCart());
    Bytes image(2 * BlockSize);
    // The high part of the index is mixed in so that the two blocks differ: byte 0 is 0, while
    // byte 2048 is 0 ^ 8 = 8. Swapped blocks would be noticed.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    link->SetCartAddress(0);
    EXPECT_TRUE(link->SendBlock(CmdWriteSram, image.data()).Moved(BlockSize));
    EXPECT_TRUE(link->SendBlock(CmdWriteSram, image.data() + BlockSize).Moved(BlockSize));
    link->SetCartAddress(0);
    Bytes back;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(link->ReceiveBlock(CmdReadSram).Moved(BlockSize));
        // The link's block buffer is used again by the next receive, so each block is copied out
        // first.
        back.insert(back.end(), link->Block().begin(), link->Block().end());
    }
    EXPECT_EQ(back, image);
    // Two address commands and four blocks, each a command byte and a payload: 6 * 2 = 12.
    // Connecting therefore moves no data.
    EXPECT_EQ(cart->TransferCount(), 12u);
}

TEST_F(SimPortTest, TimeBoundIsPassedToTheCart)
{
    Make({{sim::FaultKind::Stall, 2}});
    ASSERT_TRUE(link->ConnectCart());
    // Transfer 1 is the command byte and 2 the block, which stalls. Other transfers don't move the
    // clock here, so the 750 ms can only come from this bound.
    port->SetTimeout(750ms);
    const auto t0 = clock.Now();
    const LinkTransfer r = link->ReceiveBlock(CmdReadRom);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PortError::Timeout);
    EXPECT_EQ(clock.Now() - t0, 750ms);
}

TEST_F(SimPortTest, AbsentCartFailsToConnect)
{
    Make({{sim::FaultKind::Absent, 0}});
    EXPECT_TRUE(port->ListInterfacePaths().empty());
    EXPECT_FALSE(link->ConnectCart());
    EXPECT_EQ(link->DevicePath(), FallbackDevicePath);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ZR USB FLASH Cart is not found!", ""}));
}

TEST_F(SimPortTest, PipeInOnlyRepeatedNeverHoldsTwoInPipes)
{
    Make({{sim::FaultKind::PipeInOnly, 0}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link->ConnectCart());
        EXPECT_NE(link->PipeIn(), kInvalidPipe);
        EXPECT_EQ(link->PipeOut(), kInvalidPipe);
        // Each failed attempt keeps its IN pipe open, so the next one has to close it before
        // opening another. The count would otherwise climb to 3.
        EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 1);
    }
    // Three failed attempts with two log lines each.
    EXPECT_EQ(log.lines.size(), 6u);
}

TEST_F(SimPortTest, UnpluggedCartStopsAnsweringAndDisappears)
{
    Make({{sim::FaultKind::Unplug, 3}});
    ASSERT_TRUE(link->ConnectCart());
    EXPECT_TRUE(link->SetCartAddress(0).Moved(PacketSize));
    // The address took transfers 1 and 2, so the command byte is the third and the first to fail.
    const LinkTransfer r = link->ReceiveBlock(CmdReadRom);
    EXPECT_FALSE(r.commandSent);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PortError::Disconnected);
    EXPECT_FALSE(link->ConnectCart());
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);
    EXPECT_EQ(cart->OpenPipeCount(kPipeOutSuffix), 0);
}

// The folder's unplugged file: seen at once by the listing and the opens,
// during transfers within 64 calls; the pipes of before stay dead after the
// replug, as a real port's handles do, and new ones work.
TEST_F(SimPortTest, UnpluggedFileUnplugsAndItsRemovalPlugsTheCartInAgain)
{
    test::TempDir dir;
    const std::filesystem::path mark = dir.Path() / std::string(sim::kUnpluggedFileName);
    sim::SimOptions o;
    o.clock = &clock;
    o.folder = dir.Path();
    // Built by hand because Make has no way to set a folder.
    cart = std::make_unique<sim::SimCart>(std::move(o));
    port = std::make_unique<SimPort>(*cart);
    link = std::make_unique<CartLink>(*port, log);
    ASSERT_TRUE(link->ConnectCart());
    ASSERT_TRUE(link->SetCartAddress(0).Moved(PacketSize));

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next transfer.
    std::ofstream(mark).put('x');
    int answered = 0;
    // The limit of 100 ends the loop even if the cart never notices the file.
    while (answered < 100 && link->ReceiveBlock(CmdReadRom).Moved(BlockSize))
        ++answered;
    // At the latest the 64th call fails, and that is the second half of the 32nd block, so at most
    // 31 blocks arrive whole.
    EXPECT_LT(answered, 32);  // 64 calls, two a block
    const LinkTransfer gone = link->ReceiveBlock(CmdReadRom);
    EXPECT_FALSE(gone.commandSent);
    EXPECT_EQ(gone.error, PortError::Disconnected);
    EXPECT_TRUE(port->ListInterfacePaths().empty());
    EXPECT_EQ(port->Open(kIn), kInvalidPipe);
    EXPECT_EQ(port->LastOpenError(), PortError::NotFound);
    EXPECT_EQ(port->LastErrorText(), "the simulated cart is unplugged");
    EXPECT_FALSE(link->ConnectCart());

    // Unplugged at once when the port lists, with pipes open.
    std::filesystem::remove(mark);
    ASSERT_EQ(port->ListInterfacePaths(), std::vector<std::string>{SimPort::InterfacePath()});
    ASSERT_TRUE(link->ConnectCart());
    const PipeHandle before = link->PipeOut();
    std::ofstream(mark).put('x');
    // This listing is what makes the cart see the file. Without a look between creating and
    // removing it, the unplug could pass unnoticed.
    EXPECT_TRUE(port->ListInterfacePaths().empty());
    std::filesystem::remove(mark);
    EXPECT_FALSE(port->ListInterfacePaths().empty());
    const std::uint8_t byte = CmdReadRom;
    // The cart is back, but this handle was opened before the unplug and must not come to life
    // again.
    EXPECT_EQ(port->Write(before, &byte, 1).error, PortError::Disconnected);

    ASSERT_TRUE(link->ConnectCart());
    EXPECT_TRUE(link->SetCartAddress(0).Moved(PacketSize));
    ASSERT_TRUE(link->ReceiveBlock(CmdReadRom).Moved(BlockSize));
    EXPECT_TRUE(std::equal(link->Block().begin(), link->Block().end(), cart->Rom().begin()));
    EXPECT_TRUE(cart->ProtocolErrors().empty());
    // These members outlive the local folder, so they are destroyed here, before its removal, to
    // let go of the files in it.
    link.reset();
    port.reset();
    cart.reset();
}

TEST_F(SimPortTest, ShortBlockReadKeepsTheRestOfTheBuffer)
{
    Make({{sim::FaultKind::Short, 6}});
    ASSERT_TRUE(link->ConnectCart());
    link->SetCartAddress(0);                                 // 1, 2
    link->ReceiveBlock(CmdReadRom);  // 3, 4
    // A copy, because the next receive writes into the same buffer of the link.
    const Bytes first(link->Block().begin(), link->Block().end());
    const LinkTransfer r = link->ReceiveBlock(CmdReadRom);  // 5, 6
    EXPECT_EQ(r.bytes, 100u);
    const auto rom = cart->Rom();
    EXPECT_TRUE(std::equal(link->Block().begin(), link->Block().begin() + 100, rom.begin() + BlockSize));
    // The last 1948 bytes are still those of the first block. A caller has to go by the byte
    // count, since the buffer gives no sign of being a mixture.
    EXPECT_TRUE(std::equal(link->Block().begin() + 100, link->Block().end(), first.begin() + 100));
}

TEST_F(SimPortTest, EraseThroughTheLinkThenBlankPoll)
{
    Make();
    ASSERT_TRUE(link->ConnectCart());
    std::array<std::uint8_t, PacketSize> zeros{};
    link->SendPacket(CmdEraseRom, zeros.data());
    // Polls the way a host does. The address is set each time because a read moves it on, and only
    // the first block is looked at.
    auto blank = [&] {
        link->SetCartAddress(0);
        link->ReceiveBlock(CmdReadRom);
        return std::all_of(link->Block().begin(), link->Block().end(), [](auto b) { return b == 0xFF; });
    };
    EXPECT_FALSE(blank());
    clock.Advance(1s);
    EXPECT_FALSE(blank());
    clock.Advance(1s);
    // The erase time is 2 s. At 0 s and 1 s the reads return status bytes; after the second
    // advance the block is blank.
    EXPECT_TRUE(blank());
    EXPECT_TRUE(cart->ProtocolErrors().empty());
}

// Queued, the link hands the sim the same transfers in the same order: the
// same memories and the same trace, in two frames a block instead of three.
TEST(SimPortQueued, SameTransfersInFewerFrames)
{
    // What one run leaves behind, copied out so that it can be compared after the cart and its
    // folder are gone.
    struct Run {
        std::string trace;
        Bytes sram;
        Bytes read;
        Clock::Duration modelled{};
    };
    // Does the same work with queueing on or off. The checks inside are EXPECT and not ASSERT,
    // because a failed ASSERT returns without a value and this lambda returns one.
    const auto run = [](bool queued) {
        ManualClock clock;
        test::RecordingLog log;
        const std::filesystem::path folder = test::MakeUniqueTempFolder("zrcart-queued");
        const std::filesystem::path traceFile = folder / "trace.txt";
        Run r;
        {
            sim::SimOptions o;
            o.clock = &clock;
            o.traceFile = traceFile;
            sim::SimCart cart(std::move(o));
            SimPort port(cart);
            CartLink link(port, log);
            link.SetQueued(queued);
            EXPECT_TRUE(link.ConnectCart());
            Bytes block(BlockSize);
            EXPECT_TRUE(link.SetCartAddress(0x1000).Moved(PacketSize));
            for (int i = 0; i < 4; ++i) {
                // Each block gets its own value, 0x10 to 0x13, so a lost or reordered block would
                // change the SRAM.
                std::fill(block.begin(), block.end(), static_cast<std::uint8_t>(0x10 + i));
                EXPECT_TRUE(link.SendBlock(CmdWriteSram, block.data()).Moved(BlockSize));
            }
            EXPECT_TRUE(link.SetCartAddress(0).Moved(PacketSize));
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(link.ReceiveBlock(CmdReadRom, block.data()).Moved(BlockSize));
                r.read.insert(r.read.end(), block.begin(), block.end());
            }
            r.sram.assign(cart.Sram().begin(), cart.Sram().end());
            r.modelled = cart.ModelledLinkTime();
        }
        std::ifstream in(traceFile, std::ios::binary);
        r.trace.assign(std::istreambuf_iterator<char>(in), {});
        in.close();
        std::filesystem::remove_all(folder);
        return r;
    };
    const Run plain = run(false);
    const Run queued = run(true);
    // Two empty traces would also compare equal, so make sure there is something to compare.
    EXPECT_FALSE(plain.trace.empty());
    EXPECT_EQ(queued.trace, plain.trace);
    EXPECT_EQ(queued.sram, plain.sram);
    EXPECT_EQ(queued.read, plain.read);
    // Two addresses (2 frames alone, 1 queued) and eight blocks (3 frames alone, 2 queued).
    EXPECT_EQ(plain.modelled, 2 * 2ms + 8 * 3ms);
    // 2 + 16 = 18 ms against 4 + 24 = 28 ms for the plain run.
    EXPECT_EQ(queued.modelled, 2 * 1ms + 8 * 2ms);
}

// A payload whose command byte failed is carried out on its own, as a real
// port sends it again after taking it back: on the bus it goes after the
// host's turnaround, not in a frame it shares with the transfer before.
TEST(SimPortQueued, PayloadAfterAFailedCommandTakesItsOwnFrame)
{
    const auto modelled = [](bool queued) {
        ManualClock clock;
        test::RecordingLog log;
        sim::SimOptions o;
        o.clock = &clock;
        // The address takes transfers 1 and 2 and the block 3 and 4, so the fifth is the command
        // byte of the echo packet.
        o.faults = {{sim::FaultKind::Stall, 5}};  // the packet's command byte
        sim::SimCart cart(std::move(o));
        SimPort port(cart);
        CartLink link(port, log);
        link.SetQueued(queued);
        EXPECT_TRUE(link.ConnectCart());
        Bytes block(BlockSize, 0x5A);
        EXPECT_TRUE(link.SetCartAddress(0).Moved(PacketSize));
        EXPECT_TRUE(link.SendBlock(CmdWriteSram, block.data()).Moved(BlockSize));
        const Bytes packet(PacketSize, 0);
        const LinkTransfer lost = link.SendPacket(CmdEchoWrite, packet.data());
        EXPECT_FALSE(lost.commandSent);
        // The payload is still sent and moves in full, so ok alone doesn't show that the cart got
        // the command. Check commandSent as well.
        EXPECT_TRUE(lost.ok);
        return cart.ModelledLinkTime();
    };
    const Clock::Duration plain = modelled(false);
    // The address (2 frames alone, 1 queued), the block (3, 2), the packet alone (1).
    EXPECT_EQ(plain, 2ms + 3ms + 1ms);
    // The queued block and its command fill 33 of the 38 packets in two frames, so the echo packet
    // would fit in the rest. A total of 4 ms and not 3 shows that it took a new frame. The stalled
    // command byte adds no frame in either run.
    EXPECT_EQ(modelled(true), 1ms + 2ms + 1ms);
}

}  // namespace
}  // namespace zr
