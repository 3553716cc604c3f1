/*
 * Drives the simulated cart directly, with no port or link in between, and checks what a host
 * could observe: transfer results, memory contents, the trace file and the time taken. The fixture
 * hands each cart a manual clock, so erase times, stalls and bus frames are exact and need no real
 * waiting. A host operation is normally two transfers, a command byte and then its payload, and
 * the tests that inject a fault by transfer number rely on that count. Later tests build carts on
 * a folder to check that memories persist, and parse the text forms of faults and timings.
 */
#include "sim/sim_cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "link/cart_link.h"
#include "link/protocol.h"
#include "support/temp_dir.h"

namespace zr::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Time bound for transfers whose limit is not under test. A stalled transfer or a read with no
// command moves the manual clock on by this much, so it costs no real time.
constexpr Clock::Duration kTimeout = 5s;

// Builds repeatable test data. Since 13 is odd, i * 13 takes every byte value once in each run of
// 256, and the i >> 8 term shifts each run by one, so the runs within a block differ. With seed
// 0x10 the bytes at 0 and 256 are 0x10 and 0x11. Data shifted by a page therefore doesn't compare
// equal.
Bytes Pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
    return b;
}

// On an empty vector HasFF is false and AllFF is true, so neither notices a receive that returned
// nothing. Check the size first where that matters.
bool HasFF(const Bytes& b) { return std::find(b.begin(), b.end(), 0xFF) != b.end(); }
bool AllFF(const Bytes& b) { return std::all_of(b.begin(), b.end(), [](auto x) { return x == 0xFF; }); }

// A scratch folder removed at the end of the test.
struct TempDir {
    TempDir()
    {
        path = test::MakeUniqueTempFolder("zrcart-sim");
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the whole test run.
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Talks to a SimCart as a well-behaved host would: command byte, then payload.
struct Sim : ::testing::Test {
    // Declared before the cart so that it is destroyed after it: the cart's options hold a plain
    // pointer to this clock.
    ManualClock clock;
    std::unique_ptr<SimCart> cart;

    SimOptions Options()
    {
        SimOptions o;
        o.clock = &clock;
        return o;
    }
    // Replaces the fixture's cart, which restarts the transfer count and the recorded errors. The
    // new cart is built before the old one is destroyed, so both exist for a moment. References
    // and spans taken from the earlier cart are dead afterwards.
    SimCart& Make(SimOptions o)
    {
        cart = std::make_unique<SimCart>(std::move(o));
        return *cart;
    }
    SimCart& Make() { return Make(Options()); }

    TransferResult Cmd(std::uint8_t command) { return cart->Out(&command, 1, kTimeout); }
    // Costs two transfers, the command byte and a full address packet. Tests that place a fault by
    // number have to count both. Results are dropped, so a failure here shows only in what
    // follows.
    void SetAddress(std::uint32_t address)
    {
        Bytes packet(PacketSize);
        FillAddressPacket(packet.data(), address);
        Cmd(CmdSetAddress);
        cart->Out(packet.data(), packet.size(), kTimeout);
    }
    // Asks for n bytes and returns just those the cart reports as moved. A failed read gives an
    // empty vector, and a short one a shorter vector, so comparing with a full block also checks
    // the length.
    Bytes Receive(std::uint8_t command, std::size_t n)
    {
        Cmd(command);
        Bytes b(n, 0xEE);
        const auto r = cart->In(b.data(), n, kTimeout);
        b.resize(r.bytes);
        return b;
    }
    // Returns the payload's result only; that of the command byte is dropped.
    TransferResult Send(std::uint8_t command, const Bytes& payload)
    {
        Cmd(command);
        return cart->Out(payload.data(), payload.size(), kTimeout);
    }
    // Copies straight out of the array, without a transfer, so the result keeps its bytes when the
    // cart is later written or erased. It doesn't wrap: at + n must not pass the end of the ROM.
    Bytes RomAt(std::size_t at, std::size_t n = BlockSize)
    {
        const auto rom = cart->Rom();
        return Bytes(rom.begin() + static_cast<std::ptrdiff_t>(at), rom.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
};

TEST_F(Sim, DemoImageHoldsTheTitleAndAPatternInBothMemories)
{
    Make();
    SetAddress(TitleAddress);
    const Bytes block = Receive(CmdReadRom, BlockSize);
    ASSERT_EQ(block.size(), BlockSize);
    // The title is padded with spaces to 20 characters: 12 of text and 8 of padding.
    EXPECT_EQ(std::string(block.begin(), block.begin() + 20), "ZR DEMO CART        ");
    EXPECT_EQ(cart->Rom().size(), kRomSize);
    EXPECT_EQ(cart->Sram().size(), kSramSize);
    // Neither memory starts blank, and no two blocks look the same.
    EXPECT_FALSE(AllFF(RomAt(0)));
    EXPECT_NE(RomAt(0), RomAt(BlockSize));
    EXPECT_FALSE(std::all_of(cart->Sram().begin(), cart->Sram().end(), [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(cart->ProtocolErrors().empty());
}

TEST_F(Sim, RomProgramsLikeNorFlashAndOnlyEraseSetsBits)
{
    SimOptions o = Options();
    // With no erase time the erase is over as soon as it is sent, so the test needn't move the
    // clock.
    o.eraseTime = 0s;
    Make(o);
    const Bytes before = RomAt(0);
    const Bytes p = Pattern(BlockSize, 0x3C);
    const Bytes q = Pattern(BlockSize, 0xA1);
    SetAddress(0);
    Send(CmdWriteRom, p);
    Bytes expect(BlockSize);
    // Programming can only clear bits, so the array ends up as old AND new. For the first byte, p
    // has 0x3C and q has 0xA1: after both writes at most 0x3C & 0xA1 = 0x20 can still be set.
    for (std::size_t i = 0; i < BlockSize; ++i)
        expect[i] = before[i] & p[i];
    EXPECT_EQ(RomAt(0), expect);

    SetAddress(0);
    Send(CmdWriteRom, q);
    for (std::size_t i = 0; i < BlockSize; ++i)
        expect[i] &= q[i];
    EXPECT_EQ(RomAt(0), expect);
    SetAddress(0);
    // Reads the same block through the command as well, so the host's view is checked and not just
    // the array behind it.
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), expect);

    // The erase command takes a full packet as payload too. The first and last blocks are then
    // checked because the erase covers the whole chip, whatever address was set.
    Send(CmdEraseRom, Bytes(PacketSize, 0));
    EXPECT_TRUE(AllFF(RomAt(0)));
    EXPECT_TRUE(AllFF(RomAt(kRomSize - BlockSize)));
    SetAddress(0);
    Send(CmdWriteRom, p);
    // Over blank flash 0xFF & p is p, so only now does the write read back exactly as sent.
    EXPECT_EQ(RomAt(0), p);
    EXPECT_TRUE(cart->ProtocolErrors().empty());
}

TEST_F(Sim, SramStoresWhatItIsSentAndErasesAtOnce)
{
    Make();
    const Bytes p = Pattern(BlockSize, 0x10);
    const Bytes q = Pattern(BlockSize, 0x77);
    SetAddress(0);
    Send(CmdWriteSram, p);
    // No address is set between the two writes, so q lands in the block after p.
    Send(CmdWriteSram, q);
    SetAddress(0);
    EXPECT_EQ(Receive(CmdReadSram, BlockSize), p);
    EXPECT_EQ(Receive(CmdReadSram, BlockSize), q);
    SetAddress(0);
    Send(CmdWriteSram, q);
    SetAddress(0);
    // Here q replaces p at address 0. The first bytes are 0x77 over 0x10: flash rules would leave
    // 0x77 & 0x10 = 0x10, so reading back q shows that SRAM can set bits without an erase.
    EXPECT_EQ(Receive(CmdReadSram, BlockSize), q);

    Send(CmdEraseSram, Bytes(PacketSize, 0));
    EXPECT_TRUE(std::all_of(cart->Sram().begin(), cart->Sram().end(), [](auto b) { return b == 0xFF; }));
    // Holds with the default erase time and an unmoved clock, so the SRAM erase starts no timed
    // operation.
    EXPECT_FALSE(cart->EraseInProgress());
}

TEST_F(Sim, RomEraseTakesItsTimeOnTheClock)
{
    SimOptions o = Options();
    o.eraseTime = 30s;
    Make(o);
    const Bytes before = RomAt(0);
    Send(CmdEraseRom, Bytes(PacketSize, 0));
    EXPECT_TRUE(cart->EraseInProgress());

    SetAddress(0);
    Bytes status = Receive(CmdReadRom, BlockSize);
    // Stops the test on a failed read, since an empty result has no 0xFF in it and would pass the
    // next check.
    ASSERT_EQ(status.size(), BlockSize);
    // During an erase a read returns status bytes instead of the array. With no 0xFF among them, a
    // host that polls for a blank block can't take the erase for finished too early.
    EXPECT_FALSE(HasFF(status));
    SetAddress(0);
    Send(CmdWriteRom, Bytes(BlockSize, 0x00));  // ignored while erasing
    EXPECT_EQ(RomAt(0), before);

    // Untimed transfers leave the clock alone, so exactly 30 s less one nanosecond has passed
    // since the erase was sent. The last nanosecond below pins the end: the erase is over at 30 s,
    // not just after it.
    clock.Advance(30s - 1ns);
    EXPECT_TRUE(cart->EraseInProgress());
    SetAddress(0);
    EXPECT_FALSE(HasFF(Receive(CmdReadRom, BlockSize)));

    clock.Advance(1ns);
    EXPECT_FALSE(cart->EraseInProgress());
    SetAddress(0);
    EXPECT_TRUE(AllFF(Receive(CmdReadRom, BlockSize)));
    EXPECT_TRUE(std::all_of(cart->Rom().begin(), cart->Rom().end(), [](auto b) { return b == 0xFF; }));
    // The SRAM is untouched by a ROM erase.
    EXPECT_FALSE(std::all_of(cart->Sram().begin(), cart->Sram().end(), [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(cart->ProtocolErrors().empty());
}

TEST_F(Sim, BlockCommandsMoveTheAddressOnAndWrapAtEachMemorysSize)
{
    Make();
    // Spans onto the cart's own memories, not copies: the writes further down show through them.
    // They stay usable because this test makes no second cart.
    const auto rom = cart->Rom();
    const auto sram = cart->Sram();

    // One block per command, from the address last set, for ROM and SRAM alike.
    SetAddress(4 * BlockSize);
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(4 * BlockSize));
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(5 * BlockSize));
    SetAddress(4 * BlockSize);
    const Bytes s1 = Receive(CmdReadSram, BlockSize);
    EXPECT_EQ(s1, Bytes(sram.begin() + 4 * BlockSize, sram.begin() + 5 * BlockSize));

    // ROM end wraps to 0.
    SetAddress(kRomSize - BlockSize);
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(kRomSize - BlockSize));
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(0));

    // SRAM end wraps to 0, and addresses beyond it wrap too.
    SetAddress(kSramSize - BlockSize);
    // The data is dropped; the read is there to move the address over the end of the SRAM.
    Receive(CmdReadSram, BlockSize);
    EXPECT_EQ(Receive(CmdReadSram, BlockSize), Bytes(sram.begin(), sram.begin() + BlockSize));
    SetAddress(kSramSize + BlockSize);
    EXPECT_EQ(Receive(CmdReadSram, BlockSize), Bytes(sram.begin() + BlockSize, sram.begin() + 2 * BlockSize));

    // Addresses count bytes: an unaligned block crossing the SRAM's end wraps within the block.
    const std::size_t at = kSramSize - 16;
    SetAddress(static_cast<std::uint32_t>(at));
    const Bytes crossing = Receive(CmdReadSram, BlockSize);
    Bytes expect(sram.begin() + static_cast<std::ptrdiff_t>(at), sram.end());
    expect.insert(expect.end(), sram.begin(), sram.begin() + (BlockSize - 16));
    EXPECT_EQ(crossing, expect);

    // Writes advance the same way.
    const Bytes p = Pattern(BlockSize, 1);
    const Bytes q = Pattern(BlockSize, 2);
    SetAddress(kSramSize - BlockSize);
    Send(CmdWriteSram, p);
    Send(CmdWriteSram, q);
    EXPECT_EQ(Bytes(sram.end() - BlockSize, sram.end()), p);
    EXPECT_EQ(Bytes(sram.begin(), sram.begin() + BlockSize), q);
    EXPECT_EQ(rom.size(), kRomSize);
}

TEST_F(Sim, EchoReturnsTheLastEchoWrite)
{
    Make();
    // The echo buffer of a new cart holds zeros, so reading before any write is allowed.
    EXPECT_EQ(Receive(CmdEchoRead, PacketSize), Bytes(PacketSize, 0));
    const Bytes p = Pattern(PacketSize, 0x42);
    Send(CmdEchoWrite, p);
    EXPECT_EQ(Receive(CmdEchoRead, PacketSize), p);
    // A second read gives the same bytes: reading doesn't use up the buffer.
    EXPECT_EQ(Receive(CmdEchoRead, PacketSize), p);
}

TEST_F(Sim, EchoCorruptChangesExactlyOneByte)
{
    SimOptions o = Options();
    // Kinds that aren't tied to a transfer number carry 0 here, the same value the fault parser
    // gives them.
    o.faults = {{FaultKind::EchoCorrupt, 0}};
    Make(o);
    const Bytes p = Pattern(PacketSize, 0x42);
    Send(CmdEchoWrite, p);
    const Bytes echo = Receive(CmdEchoRead, PacketSize);
    ASSERT_EQ(echo.size(), PacketSize);
    // Counts differing positions by adding each comparison as 0 or 1, so a second damaged byte
    // would fail the test as surely as none.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < PacketSize; ++i)
        differ += echo[i] != p[i];
    EXPECT_EQ(differ, 1u);
}

TEST_F(Sim, AbsentCartIsNotListedAndOpensNoPipe)
{
    SimOptions o = Options();
    o.faults = {{FaultKind::Absent, 0}};
    Make(o);
    EXPECT_FALSE(cart->Present());
    EXPECT_FALSE(cart->OpenPipe(kPipeInSuffix));
    EXPECT_FALSE(cart->OpenPipe(kPipeOutSuffix));
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);
}

TEST_F(Sim, PipeInOnlyOpensOnlyTheInPipe)
{
    SimOptions o = Options();
    o.faults = {{FaultKind::PipeInOnly, 0}};
    Make(o);
    EXPECT_TRUE(cart->Present());
    EXPECT_TRUE(cart->OpenPipe(kPipeInSuffix));
    EXPECT_FALSE(cart->OpenPipe(kPipeOutSuffix));
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 1);
    EXPECT_EQ(cart->OpenPipeCount(kPipeOutSuffix), 0);
    cart->ClosePipe(kPipeInSuffix);
    EXPECT_EQ(cart->OpenPipeCount(kPipeInSuffix), 0);
}

TEST_F(Sim, OnlyTheTwoPipeNamesOpen)
{
    Make();
    // The valid names end in 00 for IN and 01 for OUT, and they are matched with case, unlike file
    // names on Windows.
    EXPECT_FALSE(cart->OpenPipe("\\PIPE02"));
    EXPECT_FALSE(cart->OpenPipe("\\pipe00"));
    EXPECT_TRUE(cart->OpenPipe(kPipeOutSuffix));
}

TEST_F(Sim, UnplugFailsEveryTransferFromTheNthOn)
{
    SimOptions o = Options();
    // Transfers are numbered from 1, counting IN and OUT together and command bytes as well as
    // payloads.
    o.faults = {{FaultKind::Unplug, 3}};
    Make(o);
    ASSERT_TRUE(cart->OpenPipe(kPipeInSuffix));
    EXPECT_TRUE(Cmd(CmdEchoWrite).ok);                                    // 1
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // throughout the call.
    EXPECT_TRUE(cart->Out(Bytes(64).data(), 64, kTimeout).ok);            // 2
    EXPECT_TRUE(cart->Present());
    const auto third = Cmd(CmdEchoRead);                                  // 3
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.bytes, 0u);
    EXPECT_EQ(third.error, PortError::Disconnected);
    Bytes b(64);
    EXPECT_FALSE(cart->In(b.data(), 64, kTimeout).ok);                    // 4
    EXPECT_FALSE(Cmd(CmdEchoRead).ok);                                    // 5
    EXPECT_FALSE(cart->Present());
    // Having been open before doesn't help: the pipe is refused like that of an absent cart.
    EXPECT_FALSE(cart->OpenPipe(kPipeInSuffix));
    // Failed transfers are counted too, so the numbering keeps going after the unplug.
    EXPECT_EQ(cart->TransferCount(), 5u);
}

TEST_F(Sim, ShortMovesOnlyAHundredBytesOfTheNthTransfer)
{
    SimOptions o = Options();
    o.faults = {{FaultKind::Short, 4}};
    Make(o);
    SetAddress(0);                                   // 1, 2
    Cmd(CmdReadRom);                                 // 3
    Bytes b(BlockSize, 0xEE);
    const auto r = cart->In(b.data(), BlockSize, kTimeout);  // 4
    // A short transfer counts as a success. Only the byte count tells the host that 100 of the
    // 2048 bytes came, and the rest of its buffer keeps the filler.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 100u);
    const Bytes rom = RomAt(0);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 100, rom.begin()));
    EXPECT_TRUE(std::all_of(b.begin() + 100, b.end(), [](auto x) { return x == 0xEE; }));
    // Only that one: the next block is whole, and it is the one after.
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(BlockSize));
}

TEST_F(Sim, StallWaitsOutTheTimeBoundThenFails)
{
    SimOptions o = Options();
    o.faults = {{FaultKind::Stall, 2}};
    Make(o);
    Cmd(CmdReadRom);  // 1
    const auto before = clock.Now();
    Bytes b(BlockSize, 0xEE);
    const auto r = cart->In(b.data(), BlockSize, 1234ms);  // 2
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.error, PortError::Timeout);
    // A stall uses up the caller's whole time bound on the clock, even though transfers are
    // otherwise untimed here.
    EXPECT_EQ(clock.Now() - before, 1234ms);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](auto x) { return x == 0xEE; }));
    // The cart is usable again afterwards.
    SetAddress(0);
    // The stalled read left no command waiting: a new address packet is accepted at once, and no
    // protocol error is recorded.
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(0));
    EXPECT_TRUE(cart->ProtocolErrors().empty());
}

TEST_F(Sim, EraseNeverNeverEnds)
{
    SimOptions o = Options();
    o.faults = {{FaultKind::EraseNever, 0}};
    o.eraseTime = 1s;
    Make(o);
    const Bytes before = RomAt(0);
    Send(CmdEraseRom, Bytes(PacketSize, 0));
    // A day is far beyond the one-second erase time, so the fault overrides the configured
    // duration. The array also keeps its old contents throughout.
    clock.Advance(std::chrono::hours(24));
    EXPECT_TRUE(cart->EraseInProgress());
    SetAddress(0);
    EXPECT_FALSE(HasFF(Receive(CmdReadRom, BlockSize)));
    EXPECT_EQ(RomAt(0), before);
}

// One way for a host to break the protocol. The host function gets the fixture with a fresh cart
// and must cause exactly one recorded error.
struct ErrorCase {
    const char* name;
    std::function<void(Sim&)> host;
    std::string error;  // the start of the recorded error
};

TEST_F(Sim, ProtocolErrorsAreRecordedAndTraced)
{
    const std::vector<ErrorCase> cases = {
        {"command joined to its payload",
         [](Sim& s) {
             // Command and payload in a single 65-byte transfer. The cart wants the command byte
             // in a transfer of its own.
             Bytes b(65, 0);
             b[0] = CmdSetAddress;
             s.cart->Out(b.data(), b.size(), kTimeout);
         },
         "command byte joined to its payload"},
        {"payload of the wrong size",
         [](Sim& s) {
             s.Cmd(CmdSetAddress);
             Bytes b(10, 0);
             s.cart->Out(b.data(), b.size(), kTimeout);
         },
         "payload of wrong size"},
        {"read of the wrong size",
         [](Sim& s) {
             s.Cmd(CmdReadRom);
             Bytes b(64);
             EXPECT_FALSE(s.cart->In(b.data(), b.size(), kTimeout).ok);
         },
         "payload of wrong size"},
        {"payload with no command",
         [](Sim& s) {
             Bytes b(64, 0x33);
             s.cart->Out(b.data(), b.size(), kTimeout);
         },
         "payload with no command"},
        {"unknown command", [](Sim& s) { s.Cmd(0x99); }, "unknown command 0x99"},
        {"read with no command",
         [](Sim& s) {
             Bytes b(64);
             // With nothing asked for there is nothing to send, so the read runs out its full time
             // bound besides being recorded as an error.
             const auto before = s.clock.Now();
             const auto r = s.cart->In(b.data(), b.size(), kTimeout);
             EXPECT_FALSE(r.ok);
             EXPECT_EQ(r.error, PortError::Timeout);
             EXPECT_EQ(s.clock.Now() - before, kTimeout);
         },
         "IN with no command"},
        {"write payload of a read command",
         [](Sim& s) {
             s.Cmd(CmdEchoRead);
             Bytes b(64);
             s.cart->Out(b.data(), b.size(), kTimeout);
         },
         "CmdEchoRead expects its payload on the IN pipe"},
        {"read payload of a write command",
         [](Sim& s) {
             s.Cmd(CmdEchoWrite);
             Bytes b(64);
             EXPECT_FALSE(s.cart->In(b.data(), b.size(), kTimeout).ok);
         },
         "CmdEchoWrite expects its payload on the OUT pipe"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = Options();
        o.traceFile = dir.path / "trace.txt";
        Make(o);
        c.host(*this);
        // Exactly one error: a mistake must not set off a second, follow-on one. The assert also
        // guards the [0] below.
        ASSERT_EQ(cart->ProtocolErrors().size(), 1u);
        // rfind from position 0 can match only at the start, so this is a prefix test. The rest of
        // the message, such as sizes, is left free.
        EXPECT_EQ(cart->ProtocolErrors()[0].rfind(c.error, 0), 0u) << cart->ProtocolErrors()[0];
        const auto lines = ReadLines(dir.path / "trace.txt");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "error " + cart->ProtocolErrors()[0]);
        // A joined or stray payload is not acted on.
        EXPECT_FALSE(cart->EraseInProgress());
    }
}

TEST_F(Sim, JoinedCommandIsNotActedOn)
{
    Make();
    SetAddress(0);
    Bytes joined(65, 0);
    joined[0] = CmdSetAddress;
    // If the cart took the joined address, the read below would start at 8 * 2048 = 16384. It
    // still starts at 0, as set by the proper command before.
    FillAddressPacket(joined.data() + 1, 8 * BlockSize);
    cart->Out(joined.data(), joined.size(), kTimeout);
    EXPECT_EQ(Receive(CmdReadRom, BlockSize), RomAt(0));
}

std::string Repeat(std::string_view piece, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += piece;
    return s;
}

TEST_F(Sim, TraceRecordsEveryEventInOrder)
{
    TempDir dir;
    SimOptions o = Options();
    o.traceFile = dir.path / "trace.txt";
    Make(o);
    cart->OpenPipe(kPipeInSuffix);
    cart->OpenPipe(kPipeOutSuffix);
    SetAddress(TitleAddress);
    Bytes echo(PacketSize);
    for (std::size_t i = 0; i < PacketSize; ++i)
        echo[i] = static_cast<std::uint8_t>(0xF0 - i);
    Send(CmdEchoWrite, echo);
    Receive(CmdEchoRead, PacketSize);
    // An unknown command is still traced as a transfer first, with its error on the line after.
    Cmd(0x00);
    cart->ClosePipe(kPipeInSuffix);
    cart->ClosePipe(kPipeOutSuffix);

    std::string echoHex;
    for (std::size_t i = 0; i < PacketSize; ++i) {
        // Room for two hex digits and the terminating zero that snprintf adds.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(echo[i]));
        echoHex += two;
    }
    // The address packet starts with TitleAddress, low byte first: f0 fe 3f 00 is 0x003ffef0. The
    // 120 zeros that follow are the other 60 bytes of the 64-byte packet.
    const std::vector<std::string> expect = {
        "open \\PIPE00 ok",
        "open \\PIPE01 ok",
        "OUT 1 ba",
        "OUT 64 f0fe3f00" + std::string(120, '0'),
        "OUT 1 da",
        "OUT 64 " + echoHex,
        "OUT 1 ca",
        "IN 64 " + echoHex,
        "OUT 1 00",
        "error unknown command 0x00",
        "close \\PIPE00",
        "close \\PIPE01",
    };
    EXPECT_EQ(ReadLines(dir.path / "trace.txt"), expect);
}

TEST_F(Sim, TraceShowsFaultsAndOnlyTheBytesMoved)
{
    TempDir dir;
    SimOptions o = Options();
    o.traceFile = dir.path / "trace.txt";
    // The list isn't in transfer order, and one kind may appear twice. Each numbered fault takes
    // effect at its own transfer.
    o.faults = {{FaultKind::Short, 2}, {FaultKind::Stall, 4}, {FaultKind::PipeInOnly, 0}, {FaultKind::Short, 5}};
    Make(o);
    cart->OpenPipe(kPipeOutSuffix);
    Bytes block(BlockSize, 0xAB);
    Send(CmdWriteSram, block);  // 1, 2 (short)
    Send(CmdWriteSram, block);  // 3, 4 (stall)
    Cmd(CmdWriteSram);          // 5: a single byte is not cut short
    // A fault line comes before the transfer it affects. The shortened write shows only its 100
    // bytes and then counts as a payload of the wrong size. The stalled one shows OUT 0 with no
    // data and adds no protocol error. Transfer 5 has one byte, below the 100-byte cut, so its
    // fault leaves no line.
    const std::vector<std::string> expect = {
        "fault pipe-in-only",
        "open \\PIPE01 fail",
        "OUT 1 25",
        "fault short",
        "OUT 100 " + Repeat("ab", 100),
        "error payload of wrong size for CmdWriteSram: 100 bytes, expected 2048",
        "OUT 1 25",
        "fault stall",
        "OUT 0",
        "OUT 1 25",
    };
    EXPECT_EQ(ReadLines(dir.path / "trace.txt"), expect);
}

TEST_F(Sim, TraceLinesSurviveWithoutTheCartBeingDestroyed)
{
    TempDir dir;
    SimOptions o = Options();
    o.traceFile = dir.path / "trace.txt";
    Make(o);
    cart->OpenPipe(kPipeInSuffix);
    // Read while the cart is still alive, so each line must reach the file when its event happens.
    // Buffered lines would be lost if the program crashed.
    EXPECT_EQ(ReadLines(dir.path / "trace.txt"), std::vector<std::string>{"open \\PIPE00 ok"});
    cart->ClosePipe(kPipeInSuffix);
    EXPECT_EQ(ReadLines(dir.path / "trace.txt").back(), "close \\PIPE00");
}

TEST_F(Sim, UnwritableTraceFileIsReported)
{
    SimOptions o = Options();
    o.traceFile = "/nonexistent-folder-zrcart/trace.txt";
    // The constructor throws because the parent folder doesn't exist; a cart asked for a trace
    // won't run without one.
    EXPECT_THROW(Make(o), std::runtime_error);
}

TEST_F(Sim, FullSpeedTakesOneFramePerSmallTransferAndTwoPerBlock)
{
    SimOptions o = Options();
    o.timing = Timing::FullSpeed;
    Make(o);
    // Measures a call on the manual clock, which in full-speed timing is moved on by the transfers
    // themselves.
    auto elapsed = [&](auto&& f) {
        const auto t0 = clock.Now();
        f();
        return clock.Now() - t0;
    };
    EXPECT_EQ(elapsed([&] { Cmd(CmdReadRom); }), 1ms);
    Bytes b(BlockSize);
    // A block is 32 packets and a frame carries 19, so it needs two frames.
    EXPECT_EQ(elapsed([&] { cart->In(b.data(), BlockSize, kTimeout); }), 2ms);
    EXPECT_EQ(elapsed([&] { SetAddress(0); }), 2ms);
    EXPECT_EQ(elapsed([&] { Receive(CmdEchoRead, PacketSize); }), 2ms);
    EXPECT_EQ(cart->ModelledLinkTime(), 7ms);

    // A host that comes back within the frame goes on in the next free frame...
    clock.Advance(300us);
    // The clock stands 300 us into a frame that no transfer has used yet. The command takes that
    // frame and finishes at its end, 700 us later.
    EXPECT_EQ(elapsed([&] { Cmd(CmdReadRom); }), 700us);
    cart->In(b.data(), BlockSize, kTimeout);
    // ...but after a longer pause, mid-frame, a transfer waits for the next frame to start.
    clock.Advance(1300us);
    // The pause ends 300 us into a second idle frame, too late to use it. The transfer waits 700
    // us for the next frame and then takes 1 ms.
    EXPECT_EQ(elapsed([&] { Cmd(CmdReadRom); }), 1700us);
    // 19 packets fit one frame, 20 need two.
    cart->In(b.data(), BlockSize, kTimeout);
    EXPECT_EQ(elapsed([&] { cart->Out(b.data(), 19 * 64, kTimeout); }), 1ms);
    EXPECT_EQ(elapsed([&] { cart->Out(b.data(), 19 * 64 + 1, kTimeout); }), 2ms);
}

TEST_F(Sim, ModelledTimeIsKeptWithoutWaitingWhenTimingIsNone)
{
    Make();
    const auto t0 = clock.Now();
    SetAddress(0);
    for (int i = 0; i < 10; ++i)
        Receive(CmdReadRom, BlockSize);
    EXPECT_EQ(clock.Now(), t0);
    // Setting the address is two transfers of one frame each. Each block read is one frame for the
    // command and two for the data, giving 2 + 10 * 3 = 32 ms.
    EXPECT_EQ(cart->ModelledLinkTime(), 2ms + 10 * 3ms);
}

// A transfer queued behind another first fills the packets left in that one's
// last frame; the default calls keep their whole frames.
TEST_F(Sim, QueuedTransferSharesTheLastFrameOfTheOneBefore)
{
    struct Case {
        const char* what;
        std::size_t first;   // bytes of the first transfer
        std::size_t second;  // bytes of the one queued behind it
        Clock::Duration both;
    };
    // The expected time is the packets of both transfers together, divided by 19 and rounded up. A
    // block and 7 packets make 39, one more than two frames hold, hence 3 ms.
    const std::vector<Case> cases = {
        {"command byte, then a block: 1 + 32 packets", 1, BlockSize, 2ms},
        {"command byte, then a packet: both in one frame", 1, PacketSize, 1ms},
        {"a frame filled to its last packet, then one packet", 18 * 64, 64, 1ms},
        {"a full frame leaves nothing to share", 19 * 64, 64, 2ms},
        {"a block leaves 6 packets of its second frame", BlockSize, 7 * 64, 3ms},
    };
    for (const auto& c : cases) {
        for (const Timing timing : {Timing::None, Timing::FullSpeed}) {
            SCOPED_TRACE(std::string(c.what) + (timing == Timing::None ? " (none)" : " (fullspeed)"));
            SimOptions o = Options();
            o.timing = timing;
            Make(o);
            Bytes b(std::max(c.first, c.second));
            const auto t0 = clock.Now();
            cart->Out(b.data(), c.first, kTimeout);
            cart->Out(b.data(), c.second, kTimeout, Submit::Queued);
            EXPECT_EQ(cart->ModelledLinkTime(), c.both);
            // Both timings must model the same link time, but only full speed moves the clock by
            // it.
            EXPECT_EQ(clock.Now() - t0, timing == Timing::FullSpeed ? c.both : Clock::Duration{});
        }
    }
    // Nothing before it to share a frame with: it takes its frames alone.
    Make();
    // The cart was just made anew, so no earlier transfer has left part of a frame to fill.
    Bytes b(BlockSize);
    cart->Out(b.data(), BlockSize, kTimeout, Submit::Queued);
    EXPECT_EQ(cart->ModelledLinkTime(), 2ms);
}

TEST_F(Sim, QueuedPairsTakeTwoFramesABlockBackToBackOnTheClock)
{
    SimOptions o = Options();
    o.timing = Timing::FullSpeed;
    Make(o);
    Bytes b(BlockSize);
    const std::uint8_t command = CmdReadRom;
    const auto t0 = clock.Now();
    for (int i = 0; i < 10; ++i) {
        // The command goes out the default way and only the data is queued behind it. Each pair is
        // 1 + 32 packets in two frames, and the next command starts a new frame.
        cart->Out(&command, 1, kTimeout);
        cart->In(b.data(), BlockSize, kTimeout, Submit::Queued);
    }
    EXPECT_EQ(clock.Now() - t0, 10 * 2ms);
    EXPECT_EQ(cart->ModelledLinkTime(), 10 * 2ms);
    // The next call in turn after a queued pair still comes after the host's turnaround.
    for (int i = 0; i < 10; ++i)
        Receive(CmdReadRom, BlockSize);
    EXPECT_EQ(clock.Now() - t0, 10 * 2ms + 10 * 3ms);
}

TEST(SimFolder, MemoriesPersistAcrossCarts)
{
    TempDir dir;
    ManualClock clock;
    SimOptions o;
    o.clock = &clock;
    // A folder not yet created by the test, so the first cart has to make it along with both
    // memory files.
    o.folder = dir.path / "cart";
    const Bytes p = Pattern(BlockSize, 0x5A);
    {
        SimCart cart(o);
        EXPECT_EQ(std::filesystem::file_size(*o.folder / "rom.bin"), kRomSize);
        EXPECT_EQ(std::filesystem::file_size(*o.folder / "sram.bin"), kSramSize);
        Bytes demo(kRomSize);
        Memories::FillDemoRom(demo);
        EXPECT_TRUE(std::equal(demo.begin(), demo.end(), cart.Rom().begin()));
        // Written through the span, with no command sent. The change has to reach the file by the
        // time the cart is gone, since the next cart reads it from there.
        std::copy(p.begin(), p.end(), cart.Sram().begin());
        std::fill_n(cart.Rom().begin() + 0x1000, 16, std::uint8_t{0});
    }
    {
        SimCart cart(o);
        EXPECT_TRUE(std::equal(p.begin(), p.end(), cart.Sram().begin()));
        // The zeros survive only if the second cart takes the existing rom.bin as it is, without
        // filling in the demo image again.
        EXPECT_TRUE(std::all_of(cart.Rom().begin() + 0x1000, cart.Rom().begin() + 0x1010, [](auto b) { return b == 0; }));
        const auto title = cart.Rom().begin() + TitleAddress;
        EXPECT_EQ(std::string(title, title + TitleLength), "ZR DEMO CART        ");
    }
    // Both carts are destroyed by now, so this checks the file itself and not a cart's view of it.
    std::ifstream sram(*o.folder / "sram.bin", std::ios::binary);
    Bytes onDisk(BlockSize);
    sram.read(reinterpret_cast<char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
    EXPECT_EQ(onDisk, p);
}

TEST(SimFolder, FileOfTheWrongSizeIsRefusedAndKept)
{
    TempDir dir;
    {
        std::ofstream rom(dir.path / "rom.bin", std::ios::binary);
        rom << "too short";
    }
    SimOptions o;
    o.folder = dir.path;
    try {
        SimCart cart(o);
        FAIL() << "a 9-byte rom.bin was accepted";
    } catch (const std::runtime_error& e) {
        // The message must name the file and the size it should have, 8388608 bytes or 8 MiB, so
        // that a user can tell what to replace.
        EXPECT_NE(std::string(e.what()).find("rom.bin"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("8388608"), std::string::npos) << e.what();
    }
    // A refused file keeps its 9 bytes: it may be the user's own data, and must not be padded or
    // overwritten.
    EXPECT_EQ(std::filesystem::file_size(dir.path / "rom.bin"), 9u);
}

// A text and the fault it stands for. An empty kind means the text must be refused, and then at
// isn't looked at.
struct FaultTextCase {
    const char* text;
    std::optional<FaultKind> kind;
    std::uint64_t at;
};

TEST(SimFaultText, ParsesEachKindAndRejectsTheRest)
{
    // unplug, short and stall need @ and a number from 1 up, with nothing after the digits. The
    // other kinds take no number and parse with at = 0. Case matters.
    const std::vector<FaultTextCase> cases = {
        {"absent", FaultKind::Absent, 0},
        {"pipe-in-only", FaultKind::PipeInOnly, 0},
        {"echo-corrupt", FaultKind::EchoCorrupt, 0},
        {"erase-never", FaultKind::EraseNever, 0},
        {"unplug@7", FaultKind::Unplug, 7},
        {"short@1", FaultKind::Short, 1},
        {"stall@123456", FaultKind::Stall, 123456},
        {"stall", std::nullopt, 0},
        {"stall@", std::nullopt, 0},
        {"stall@0", std::nullopt, 0},
        {"stall@-1", std::nullopt, 0},
        {"stall@1x", std::nullopt, 0},
        {"absent@3", std::nullopt, 0},
        {"Absent", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"melt@2", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = ParseFault(c.text);
        // An assert, so that the kinds are compared only when both sides have one.
        ASSERT_EQ(f.has_value(), c.kind.has_value());
        if (f) {
            EXPECT_EQ(f->kind, *c.kind);
            EXPECT_EQ(f->at, c.at);
            const std::string name = FaultName(f->kind);
            // FaultName must give the same word that the parser accepts, so the text has to begin
            // with it.
            EXPECT_EQ(std::string(c.text).rfind(name, 0), 0u);
        }
    }
    EXPECT_EQ(ParseTiming("none"), Timing::None);
    EXPECT_EQ(ParseTiming("fullspeed"), Timing::FullSpeed);
    EXPECT_EQ(ParseTiming("FullSpeed"), std::nullopt);
    EXPECT_EQ(ParseTiming(""), std::nullopt);
}

}  // namespace
}  // namespace zr::sim
