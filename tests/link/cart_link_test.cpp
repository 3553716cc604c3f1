/*
 * Checks how the link picks a device path, opens the cart's IN and OUT pipes, moves packets and
 * blocks, and reads the title. A scripted port stands in for the USB side: a test sets which paths
 * are listed, which pipes open and which replies come, runs the link, then reads the recorded
 * calls. One fixture starts connected with an empty call list, so call 0 is the first command
 * byte; the other starts unconnected to test the connecting itself. The link keeps its buffers
 * between transfers, and several tests depend on what an earlier transfer left there. The last
 * test covers the advice on udev rules and needs no port.
 */
#include "link/cart_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/scripted_port.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using test::ScriptedPort;
using Kind = ScriptedPort::Kind;
using Bytes = std::vector<std::uint8_t>;

// The device path the link tries when no listed path matches.
const std::string kFallback(FallbackDevicePath);
// Holds vid_03eb&pid_0004 in small letters, which is the text the search looks for.
const std::string kCartPath = "\\\\?\\usb#vid_03eb&pid_0004#5&2a1b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// A pipe's name is the device path with a suffix of 7 characters, a length that matters for the
// 255 character limit tested below.
std::string In(const std::string& device) { return device + std::string(kPipeInSuffix); }
std::string Out(const std::string& device) { return device + std::string(kPipeOutSuffix); }

// Takes its first list by value, so the caller's own stays as it was.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A port with one cart listed at kCartPath whose two pipes open.
struct Connected : ::testing::Test {
    Connected()
    {
        port.paths = {kCartPath};
        port.openable = {In(kCartPath), Out(kCartPath)};
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(link.ConnectCart());
        // Forgets the calls made while connecting, so the tests can count from index 0.
        port.calls.clear();
    }
    // The order of these members matters: the link uses the port and the log, and it closes its
    // pipes when destroyed, so both must be made before it and outlive it.
    ScriptedPort port;
    test::RecordingLog log;
    CartLink link{port, log};
};

struct TransferCase {
    const char* name;
    // The second argument is a buffer of 64 zeros made new for each case; calls that need no
    // buffer ignore it.
    std::function<LinkTransfer(CartLink&, std::vector<std::uint8_t>&)> call;
    std::uint8_t command;
    Kind payloadKind;
    std::size_t payloadSize;
    Bytes payload;  // for writes: the exact bytes; empty means "whatever the caller's buffer held"
};

// A transfer is two port calls: the command byte alone on the OUT pipe, then the whole payload in
// one call, on the IN pipe for reads and the OUT pipe for writes.
TEST_F(Connected, EachTransferIsTheCommandByteAloneThenOnePayloadCall)
{
    // The bytes change from place to place, so a shifted or repeated payload would not match as
    // one of equal bytes would.
    Bytes image(BlockSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes echo(PacketSize);
    for (std::size_t i = 0; i < echo.size(); ++i)
        echo[i] = static_cast<std::uint8_t>(0xC0 + i);

    // An address goes out with its lowest byte first and zeros up to 64 bytes: 0x12345678 becomes
    // 78 56 34 12 and 60 zeros, and the title address F0 FE 3F 00 stands for 0x3FFEF0.
    const std::vector<TransferCase> cases = {
        {"SetCartAddress(0)", [](CartLink& l, Bytes&) { return l.SetCartAddress(0); }, 0xBA, Kind::Write, 64,
         Bytes(64, 0)},
        {"SetCartAddress(TitleAddress)", [](CartLink& l, Bytes&) { return l.SetCartAddress(TitleAddress); }, 0xBA,
         Kind::Write, 64, Cat({0xF0, 0xFE, 0x3F, 0x00}, Bytes(60, 0))},
        {"SetCartAddress(0x12345678)", [](CartLink& l, Bytes&) { return l.SetCartAddress(0x12345678); }, 0xBA,
         Kind::Write, 64, Cat({0x78, 0x56, 0x34, 0x12}, Bytes(60, 0))},
        {"SendPacket(CmdEchoWrite)", [&](CartLink& l, Bytes&) { return l.SendPacket(CmdEchoWrite, echo.data()); },
         0xDA, Kind::Write, 64, echo},
        {"SendPacket(CmdEraseRom)", [](CartLink& l, Bytes& zeros) { return l.SendPacket(CmdEraseRom, zeros.data()); },
         0x1E, Kind::Write, 64, Bytes(64, 0)},
        {"SendPacket(CmdEraseSram)", [](CartLink& l, Bytes& zeros) { return l.SendPacket(CmdEraseSram, zeros.data()); },
         0x2E, Kind::Write, 64, Bytes(64, 0)},
        {"StartErase(CmdEraseRom)", [](CartLink& l, Bytes&) { return l.StartErase(CmdEraseRom); }, 0x1E, Kind::Write,
         64, Bytes(64, 0)},
        {"ReceivePacket(CmdEchoRead)",
         [](CartLink& l, Bytes& packet) { return l.ReceivePacket(CmdEchoRead, packet.data()); }, 0xCA, Kind::Read, 64,
         {}},
        {"ReceiveBlock(CmdReadRom)", [](CartLink& l, Bytes&) { return l.ReceiveBlock(CmdReadRom); },
         0x1A, Kind::Read, 2048, {}},
        {"ReceiveBlock(CmdReadSram)",
         [](CartLink& l, Bytes&) { return l.ReceiveBlock(CmdReadSram); }, 0x2A, Kind::Read, 2048,
         {}},
        {"SendBlock(CmdWriteRom)", [&](CartLink& l, Bytes&) { return l.SendBlock(CmdWriteRom, image.data()); }, 0x15,
         Kind::Write, 2048, image},
        {"SendBlock(CmdWriteSram)", [&](CartLink& l, Bytes&) { return l.SendBlock(CmdWriteSram, image.data()); }, 0x25,
         Kind::Write, 2048, image},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.calls.clear();
        Bytes zeros(64, 0);
        const LinkTransfer r = c.call(link, zeros);
        ASSERT_EQ(port.calls.size(), 2u);
        const auto& command = port.calls[0];
        EXPECT_EQ(command.kind, Kind::Write);
        EXPECT_EQ(command.pipe, link.PipeOut());
        // The braces make a list of one byte holding the command, not a list of that many zeros.
        EXPECT_EQ(command.data, Bytes{c.command});
        const auto& payload = port.calls[1];
        EXPECT_EQ(payload.kind, c.payloadKind);
        EXPECT_EQ(payload.size, c.payloadSize);
        EXPECT_EQ(payload.pipe, c.payloadKind == Kind::Read ? link.PipeIn() : link.PipeOut());
        // Read cases leave the payload empty, as there are no sent bytes to compare.
        if (!c.payload.empty()) {
            EXPECT_EQ(payload.data, c.payload);
        }
        // Moved holds only if the command byte went out, the payload call succeeded and the byte
        // count is the one asked for.
        EXPECT_TRUE(r.Moved(c.payloadSize));
    }
}

// Compares addresses and not contents, which shows that no copy is made on the way. Each transfer
// makes two calls, so the payloads are calls 1, 3, 5 and 7.
TEST_F(Connected, PayloadsAreTakenInPlaceAndLandInTheCallersBuffer)
{
    Bytes image(BlockSize, 0x11);
    link.SendBlock(CmdWriteRom, image.data());
    EXPECT_EQ(port.calls[1].buffer, image.data());

    Bytes block(BlockSize);
    link.ReceiveBlock(CmdReadRom, block.data());
    EXPECT_EQ(port.calls[3].buffer, block.data());
    Bytes packet(PacketSize);
    link.ReceivePacket(CmdEchoRead, packet.data());
    EXPECT_EQ(port.calls[5].buffer, packet.data());
    // The link's own block lands in the buffer Block() shows.
    link.ReceiveBlock(CmdReadRom);
    EXPECT_EQ(port.calls[7].buffer, link.Block().data());
}

TEST_F(Connected, SetCartAddressFillsTheWholePacketOverWhatWasThere)
{
    std::array<std::uint8_t, PacketSize> pattern;
    pattern.fill(0xEE);
    link.CheckEcho(pattern);  // leaves 0xEE in the packet buffer
    port.calls.clear();
    // The address takes 4 of the 64 bytes, so the other 60 would still be 0xEE if the packet were
    // not cleared first.
    link.SetCartAddress(TitleAddress);
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(port.calls[1].data, Cat({0xF0, 0xFE, 0x3F, 0x00}, Bytes(60, 0)));
}

TEST_F(Connected, PayloadCallIsMadeEvenWhenTheCommandByteFails)
{
    // This reply goes to the first write, the command byte; the payload write finds no reply
    // waiting and succeeds in full.
    port.writeReplies.push_back({false, {}, 0, PortError::Timeout});
    const LinkTransfer r = link.SetCartAddress(0);
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(port.calls[1].size, PacketSize);
    EXPECT_FALSE(r.commandSent);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, PacketSize);
    // The error of the command byte is kept although the payload went through, so ok alone does
    // not mean that the transfer worked.
    EXPECT_EQ(r.error, PortError::Timeout);
    EXPECT_FALSE(r.Moved(PacketSize));
}

TEST_F(Connected, ResultReportsFailedAndShortPayloads)
{
    port.readReplies.push_back({false, {}, 0, PortError::Disconnected});
    LinkTransfer r = link.ReceiveBlock(CmdReadRom);
    EXPECT_TRUE(r.commandSent);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.error, PortError::Disconnected);

    // A short read counts as a successful call: ok is true with 100 bytes, and only Moved shows
    // that the block of 2048 is not complete.
    port.readReplies.push_back({true, Bytes(100, 1), 0, PortError::None});
    r = link.ReceiveBlock(CmdReadRom);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 100u);
    EXPECT_FALSE(r.Moved(BlockSize));

    // Two replies are needed here, because the command byte takes the first and the payload the
    // second, which moves 1000 of 2048 bytes.
    port.writeReplies.push_back({true, {}, 1, PortError::None});
    port.writeReplies.push_back({true, {}, 1000, PortError::None});
    Bytes image(BlockSize, 0);
    r = link.SendBlock(CmdWriteRom, image.data());
    EXPECT_EQ(r.bytes, 1000u);
    EXPECT_FALSE(r.Moved(BlockSize));
}

TEST_F(Connected, ShortReadLeavesTheRestOfBlockBufferAsItWas)
{
    // Fills the block with 0x11, then lets 100 bytes of 0x22 come: bytes 0 to 99 change and the
    // rest stay. A caller must therefore check the count before using the block.
    port.readReplies.push_back({true, Bytes(BlockSize, 0x11), 0, PortError::None});
    link.ReceiveBlock(CmdReadRom);
    port.readReplies.push_back({true, Bytes(100, 0x22), 0, PortError::None});
    link.ReceiveBlock(CmdReadRom);
    for (std::size_t i = 0; i < BlockSize; ++i)
        ASSERT_EQ(link.Block()[i], i < 100 ? 0x22 : 0x11) << "byte " << i;

    // A read that brings nothing leaves both parts as they were.
    port.readReplies.push_back({false, {}, 0, PortError::Timeout});
    link.ReceiveBlock(CmdReadRom);
    EXPECT_EQ(link.Block()[0], 0x22);
    EXPECT_EQ(link.Block()[BlockSize - 1], 0x11);
}

// An echo check is two transfers, the pattern out and the echo back, followed by a comparison of
// all 64 bytes. The index of the first difference is 64 when there is none.
TEST_F(Connected, EchoCheckSendsThePatternReadsItBackAndSaysWhereItDiffers)
{
    std::array<std::uint8_t, PacketSize> pattern;
    for (std::size_t i = 0; i < PacketSize; ++i)
        pattern[i] = static_cast<std::uint8_t>(0x40 + i);
    const Bytes sent(pattern.begin(), pattern.end());
    Bytes changed = sent;
    // Flips the lowest bit of one byte, 0x40 + 17 = 0x51, to 0x50, so the first difference must be
    // at 17.
    changed[17] ^= 0x01;

    struct Case {
        const char* name;
        ScriptedPort::Reply echo;
        bool same;
        std::size_t firstDifference;
    };
    // The rows share one link, and their order matters: the short echo of 10 bytes compares equal
    // only because the row before left the full pattern in the buffer.
    const Case cases[] = {
        {"as sent", {true, sent, 0, PortError::None}, true, PacketSize},
        // A short echo leaves the last echo's bytes behind it: the bytes that came are compared with those.
        {"short after a good one", {true, Bytes(sent.begin(), sent.begin() + 10), 0, PortError::None}, true,
         PacketSize},
        {"one bit other", {true, changed, 0, PortError::None}, false, 17},
        {"nothing after a changed one", {false, {}, 0, PortError::Timeout}, false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the changed echo into the buffer first, so this row does not depend on the row
        // above it.
        if (std::string_view(c.name) == "nothing after a changed one") {
            port.readReplies.push_back({true, changed, 0, PortError::None});
            link.CheckEcho(pattern);
        }
        port.calls.clear();
        port.readReplies.push_back(c.echo);
        const EchoCheck check = link.CheckEcho(pattern);
        ASSERT_EQ(port.calls.size(), 4u);
        EXPECT_EQ(port.calls[0].data, Bytes{CmdEchoWrite});
        EXPECT_EQ(port.calls[1].data, sent);
        EXPECT_EQ(port.calls[2].data, Bytes{CmdEchoRead});
        EXPECT_EQ(port.calls[3].size, PacketSize);
        EXPECT_TRUE(check.sent.Moved(PacketSize));
        // For the short echo, same is true while Moved is false, so a caller has to look at both
        // before it takes the cart as present.
        EXPECT_EQ(check.echoed.Moved(PacketSize), c.echo.ok && c.echo.data.size() == PacketSize);
        EXPECT_EQ(check.same, c.same);
        EXPECT_EQ(check.firstDifference, c.firstDifference);
    }
}

// With no match, foundPath is empty and the link must use the fallback path instead.
struct FindCase {
    const char* name;
    std::vector<std::string> paths;
    bool found;
    std::string foundPath;
};

// The match text may stand anywhere in a path but must agree in case. The first match in list
// order wins, and a path over 255 characters is skipped without ending the search.
TEST(CartSearch, MatchesTheFirstPathHoldingTheMatchTextExactly)
{
    const std::string other = "\\\\?\\usb#vid_046d&pid_c52b#6&1d&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const std::string capitals = "\\\\?\\usb#VID_03EB&PID_0004#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const std::string anywhere = "odd-prefix/vid_03eb&pid_0004/whatever instance";
    const std::string second = "\\\\?\\usb#vid_03eb&pid_0004#0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    // Padding with x at the end keeps the match text in place, so only the length, 255 or 256,
    // decides between these two paths.
    std::string longest = kCartPath;
    longest.resize(255, 'x');
    std::string tooLong = kCartPath;
    tooLong.resize(256, 'x');

    const std::vector<FindCase> cases = {
        {"empty list", {}, false, ""},
        {"no match", {other}, false, ""},
        {"capitals only", {capitals}, false, ""},
        {"partial match text", {"vid_03eb&pid_000", "id_03eb&pid_0004"}, false, ""},
        {"match anywhere", {other, anywhere}, true, anywhere},
        {"two matches: the first listed", {kCartPath, second}, true, kCartPath},
        {"255 characters", {longest}, true, longest},
        {"over 255 characters is passed over", {tooLong}, false, ""},
        {"over-long one skipped for the next", {tooLong, second}, true, second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        test::RecordingLog log;
        CartLink link(port, log);
        port.paths = c.paths;
        // The result is not checked, since no pipe can be opened here; the path is chosen before
        // the pipes are tried.
        link.ConnectCart();
        EXPECT_EQ(link.DevicePath(), c.found ? c.foundPath : std::string(kFallback));
        EXPECT_EQ(link.FoundPath(), c.foundPath);
    }
}

// The two paths part when the cart goes away: DevicePath returns to the fallback on the next
// connect, while FoundPath still names the last cart that matched.
TEST(CartSearch, FoundPathKeepsTheLastMatch)
{
    ScriptedPort port;
    test::RecordingLog log;
    CartLink link(port, log);
    port.paths = {kCartPath};
    link.ConnectCart();
    ASSERT_EQ(link.DevicePath(), kCartPath);
    port.paths = {};
    link.ConnectCart();
    EXPECT_EQ(link.DevicePath(), kFallback);
    EXPECT_EQ(link.FoundPath(), kCartPath);
}

TEST(CartSearch, PathIsTakenUpToItsTerminatingZero)
{
    ScriptedPort port;
    test::RecordingLog log;
    CartLink link(port, log);
    using namespace std::string_literals;
    // The match text stands after a zero byte, which ends the path, so the search must not see it.
    // The s suffix keeps the zero and the rest in the string.
    port.paths = {"\\\\?\\usb#vid_1234\0vid_03eb&pid_0004"s};
    link.ConnectCart();
    EXPECT_EQ(link.DevicePath(), kFallback);
    EXPECT_EQ(link.FoundPath(), "");
}

struct ConnectFixture : ::testing::Test {
    ScriptedPort port;
    test::RecordingLog log;
    CartLink link{port, log};

    // Lists the paths in the order they were tried, including those that failed to open.
    std::vector<std::string> OpenedPaths() const
    {
        std::vector<std::string> out;
        for (const auto& c : port.CallsOf(Kind::Open))
            out.push_back(c.path);
        return out;
    }
    const std::vector<std::string> kNotFound{"ZR USB FLASH Cart is not found!", ""};
};

// The OUT pipe is tried even though IN has failed. Neither handle is valid afterwards, so there is
// nothing to close.
TEST_F(ConnectFixture, NoCartTriesBothFallbackPipesAndLogsTwoLines)
{
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), kFallback);
    EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{In(kFallback), Out(kFallback)}));
    EXPECT_EQ(log.lines, kNotFound);
    EXPECT_EQ(link.PipeIn(), kInvalidPipe);
    EXPECT_EQ(link.PipeOut(), kInvalidPipe);
    EXPECT_TRUE(port.CallsOf(Kind::Close).empty());
}

// The fallback path is a real way to connect and not only a placeholder: if both its pipes open,
// the connect succeeds and logs nothing.
TEST_F(ConnectFixture, CartAnsweringUnderTheFallbackPathConnectsSilently)
{
    port.openable = {In(kFallback), Out(kFallback)};
    EXPECT_TRUE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), kFallback);
    EXPECT_NE(link.PipeIn(), kInvalidPipe);
    EXPECT_NE(link.PipeOut(), kInvalidPipe);
    EXPECT_EQ(*port.PathOf(link.PipeIn()), In(kFallback));
    EXPECT_EQ(*port.PathOf(link.PipeOut()), Out(kFallback));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ConnectFixture, FoundCartIsOpenedAndTheOtherNever)
{
    const std::string second = "\\\\?\\usb#vid_03eb&pid_0004#0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    port.paths = {kCartPath, second};
    // Every pipe could be opened here, so it is the search order alone that keeps the link from
    // the second cart and the fallback.
    port.openable = {In(kCartPath), Out(kCartPath), In(second), Out(second), In(kFallback), Out(kFallback)};
    EXPECT_TRUE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), kCartPath);
    EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{In(kCartPath), Out(kCartPath)}));
}

// When only IN opens, the connect fails but the handle stays open. Each later attempt must close
// it before opening again, or handles would pile up.
TEST_F(ConnectFixture, HalfOpenKeepsTheInPipeUntilTheNextConnect)
{
    port.paths = {kCartPath};
    port.openable = {In(kCartPath)};
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(log.lines, kNotFound);
    EXPECT_NE(link.PipeIn(), kInvalidPipe);
    EXPECT_EQ(link.PipeOut(), kInvalidPipe);
    EXPECT_TRUE(port.CallsOf(Kind::Close).empty());
    const PipeHandle first = link.PipeIn();

    for (int attempt = 0; attempt < 3; ++attempt) {
        port.calls.clear();
        EXPECT_FALSE(link.ConnectCart());
        // The old IN handle is closed before anything is opened again.
        ASSERT_GE(port.calls.size(), 3u);
        const auto closes = port.CallsOf(Kind::Close);
        ASSERT_EQ(closes.size(), 1u);
        // Only the first retry can close the handle saved above; later ones close the handle that
        // the retry before them opened.
        EXPECT_TRUE(attempt > 0 || closes[0].pipe == first);
        const auto firstOpen = std::find_if(port.calls.begin(), port.calls.end(), [](const auto& c) { return c.kind == Kind::Open; });
        const auto close = std::find_if(port.calls.begin(), port.calls.end(), [](const auto& c) { return c.kind == Kind::Close; });
        EXPECT_LT(close, firstOpen);
    }
    EXPECT_EQ(port.MostOpenAtOnce(In(kCartPath)), 1);
    EXPECT_EQ(port.OpenHandles(), 1u);
    // Four failed connects, the first and three retries, log two lines each.
    EXPECT_EQ(log.lines.size(), 8u);
}

// The mirror case: a failed IN pipe does not stop OUT from being opened and kept.
TEST_F(ConnectFixture, OnlyTheOutPipeOpening)
{
    port.paths = {kCartPath};
    port.openable = {Out(kCartPath)};
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(link.PipeIn(), kInvalidPipe);
    EXPECT_NE(link.PipeOut(), kInvalidPipe);
    EXPECT_EQ(log.lines, kNotFound);
}

// The devices are listed first, then both old pipes are closed before a new one is opened, so no
// pipe is held twice at any moment.
TEST_F(ConnectFixture, ReconnectClosesInThenOutAndOpensTwoNew)
{
    port.paths = {kCartPath};
    port.openable = {In(kCartPath), Out(kCartPath)};
    ASSERT_TRUE(link.ConnectCart());
    const PipeHandle oldIn = link.PipeIn();
    const PipeHandle oldOut = link.PipeOut();
    port.calls.clear();
    ASSERT_TRUE(link.ConnectCart());

    std::vector<Kind> kinds;
    for (const auto& c : port.calls)
        kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::List, Kind::Close, Kind::Close, Kind::Open, Kind::Open}));
    EXPECT_EQ(port.calls[1].pipe, oldIn);
    EXPECT_EQ(port.calls[2].pipe, oldOut);
    EXPECT_NE(link.PipeIn(), oldIn);
    EXPECT_NE(link.PipeOut(), oldOut);
    EXPECT_EQ(port.MostOpenAtOnce(In(kCartPath)), 1);
    EXPECT_EQ(port.MostOpenAtOnce(Out(kCartPath)), 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ConnectFixture, CartThatGoesAwayFallsBackOnTheNextConnect)
{
    port.paths = {kCartPath};
    port.openable = {In(kCartPath), Out(kCartPath)};
    ASSERT_TRUE(link.ConnectCart());
    port.paths = {};
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), kFallback);
    // The old pipes are closed although the new connect fails, so no handle to the lost cart
    // remains.
    EXPECT_EQ(port.OpenHandles(), 0u);
}

// The limit applies to the full pipe name: 249 + 7 = 256 is too long and nothing is opened, not
// even the fallback, while 248 + 7 = 255 still fits.
TEST_F(ConnectFixture, DevicePathTooLongForThePipeNameOpensNothing)
{
    std::string path = kCartPath;
    path.resize(249, 'x');  // fits the found path, but with a suffix it would be 256 characters
    port.paths = {path};
    port.openable = {In(path), Out(path)};
    EXPECT_FALSE(link.ConnectCart());
    EXPECT_EQ(link.DevicePath(), path);
    EXPECT_TRUE(port.CallsOf(Kind::Open).empty());
    EXPECT_EQ(log.lines, kNotFound);

    path.resize(248);
    port.paths = {path};
    port.openable = {In(path), Out(path)};
    EXPECT_TRUE(link.ConnectCart());
    EXPECT_EQ(OpenedPaths().back().size(), 255u);
}

TEST_F(ConnectFixture, DestroyingTheLinkClosesItsPipes)
{
    {
        // A separate link in its own block, so its destructor runs before the last check. The
        // fixture's link is not connected here, so both open handles belong to this one.
        CartLink other(port, log);
        port.paths = {kCartPath};
        port.openable = {In(kCartPath), Out(kCartPath)};
        ASSERT_TRUE(other.ConnectCart());
        EXPECT_EQ(port.OpenHandles(), 2u);
    }
    EXPECT_EQ(port.OpenHandles(), 0u);
}

struct TitleCase {
    const char* name;
    Bytes block;  // delivered by the title read (the rest of the block as the port fills it)
    std::string title;
};

// Spaces, zeros and control characters are trimmed from both ends and kept inside. A first byte of
// 0xFF gives "Empty" whatever follows, while a later 0xFF is an ordinary character, so spaces in
// front of one at the end are not trimmed.
TEST_F(Connected, ReadCartTitleDecodesTheFirstTwentyBytes)
{
    auto title = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    const std::vector<TitleCase> cases = {
        {"XYZ and 17 zeros", Cat(title("XYZ"), Bytes(17, 0)), "XYZ"},
        {"20 spaces", Bytes(20, ' '), ""},
        {"20 zeros", Bytes(20, 0), ""},
        {"0xFF first", Cat({0xFF}, title("ABCDEFGHIJKLMNOPQRS")), "Empty"},
        {"0xFF first, rest blank", Cat({0xFF}, Bytes(19, 0)), "Empty"},
        {"0xFF later, also at the end", Cat(title("AB"), Cat(Bytes(1, 0xFF), Cat(Bytes(16, ' '), {0xFF}))),
         std::string("AB\xFF") + std::string(16, ' ') + "\xFF"},
        {"zero byte inside", Cat(title("XY"), Cat({0}, Cat(title("ZW"), Bytes(15, ' ')))), std::string("XY\0ZW", 5)},
        {"leading and trailing controls", Cat(Bytes(3, '\t'), Cat(title("ZR DEMO CART"), Bytes(5, 0x01))),
         "ZR DEMO CART"},
        {"high Latin-1 kept", Cat(title("Caf\xE9"), Bytes(16, ' ')), "Caf\xE9"},
        {"bytes after the twentieth ignored", Cat(title("TWENTY CHARACTERS..."), title("MORE")),
         "TWENTY CHARACTERS..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = c.block;
        // Fills the block with Q after the given bytes, so a title that took in more than 20 bytes
        // would show it.
        block.resize(BlockSize, 'Q');
        port.readReplies.push_back({true, block, 0, PortError::None});
        port.calls.clear();
        const std::string got = link.ReadCartTitle();
        EXPECT_EQ(got, c.title);
        // Always the title address, then one ROM block.
        ASSERT_EQ(port.calls.size(), 4u);
        EXPECT_EQ(port.calls[0].data, Bytes{CmdSetAddress});
        EXPECT_EQ(port.calls[1].data, Cat({0xF0, 0xFE, 0x3F, 0x00}, Bytes(60, 0)));
        EXPECT_EQ(port.calls[2].data, Bytes{CmdReadRom});
        EXPECT_EQ(port.calls[3].kind, Kind::Read);
        EXPECT_EQ(port.calls[3].size, BlockSize);
    }
}

// The title is decoded from the link's block buffer whether or not the read worked. The returned
// text alone therefore cannot tell a fresh title from an old one.
TEST_F(Connected, TitleReadThatDeliversNothingDecodesTheUntouchedBuffer)
{
    port.readReplies.push_back({false, {}, 0, PortError::Timeout});
    EXPECT_EQ(link.ReadCartTitle(), "");

    // After a block has been read, a failed title read shows that block's start.
    Bytes block(BlockSize, ' ');
    // Two spaces come before OLD, so the result also shows that old bytes are trimmed like new
    // ones.
    std::copy_n("OLD", 3, block.begin() + 2);
    port.readReplies.push_back({true, block, 0, PortError::None});
    link.ReceiveBlock(CmdReadRom);
    port.readReplies.push_back({false, {}, 0, PortError::Timeout});
    EXPECT_EQ(link.ReadCartTitle(), "OLD");
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// The permission hint fits how the rule got there: a rule udev reads needs a
// replug and the user at the seat; one it does not read is copied where it does.
TEST(UdevHint, ARuleInPlaceNeedsAReplugNotACopy)
{
    const std::string rule = "/usr/lib/udev/rules.d/60-zrcart.rules";
    const std::string inPlace = UdevAccessCure(rule, true);
    EXPECT_NE(inPlace.find(rule + " is installed"), std::string::npos) << inPlace;
    EXPECT_NE(inPlace.find("plug it in again"), std::string::npos) << inPlace;
    EXPECT_NE(inPlace.find("logged in at this machine's seat"), std::string::npos) << inPlace;
    EXPECT_EQ(inPlace.find("install the"), std::string::npos) << inPlace;
    // With the rule in place there is nothing to copy, so there are no commands to offer.
    EXPECT_EQ(UdevAccessCommands(rule, true), "");

    const std::string elsewhere = "/opt/zrcart/lib/udev/rules.d/60-zrcart.rules";
    // rfind with position 0 matches only at the start, so the advice must begin with these words.
    EXPECT_EQ(UdevAccessCure(elsewhere, false).rfind("install the udev rule " + elsewhere + " ", 0), 0u);
    EXPECT_NE(UdevAccessCommands(elsewhere, false).find("sudo cp " + elsewhere + " /etc/udev/rules.d/\n"),
              std::string::npos);

    // Only a file that is there, in a folder udev reads, counts as in place.
    EXPECT_FALSE(UdevReadsRule("/usr/lib/udev/rules.d/no-such-zrcart-rule.rules"));
    test::TempDir dir;
    std::ofstream(dir.File("60-zrcart.rules")) << "# not read by udev\n";
    // The file exists and has the right name, so it is the folder alone that makes the answer
    // false.
    EXPECT_FALSE(UdevReadsRule(dir.File("60-zrcart.rules")));
    // With an error code, a missing folder gives an empty loop and not an exception, so the test
    // still passes on a machine without these rules.
    std::error_code noRules;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/udev/rules.d", noRules)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(UdevReadsRule(entry.path().string())) << entry.path();
            // One regular file is enough to show the true case.
            break;
        }
    }
}

}  // namespace
}  // namespace zr
