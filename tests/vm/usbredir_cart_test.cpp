// The usbredir cart without a machine: a usbredirparser playing QEMU's side on
// a socket pair, sending what a host controller may send - whole transfers or
// one 64-byte packet at a time - and checking the framing the cart's firmware
// model sees. The machine tests show it against real controllers; this shows
// the packet-by-packet paths on both endpoints whatever QEMU chooses to pass on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "link/protocol.h"
#include "vm/usbredir_cart.h"

namespace {

using namespace zr;

// 0xff is none of usbredir's status codes, so an Answer that was not filled in cannot pass for
// success, which is 0.
struct Answer {
    std::uint8_t status = 0xff;
    std::vector<std::uint8_t> data;
};

// QEMU's end of the connection, reduced to what the tests need.
class Guest {
public:
    // The descriptor stays the caller's: the destructor frees the parser but does not close it.
    // The callbacks are captureless lambdas, as a C interface needs, so they find this object
    // through priv. None of them runs on its own; they are called from inside Until().
    explicit Guest(int fd) : fd_(fd)
    {
        parser_ = usbredirparser_create();
        parser_->priv = this;
        // The parser takes 0 as "nothing more for now" and -1 as failure, hence the mapping of
        // EAGAIN. End of file also comes out as 0, so a closed peer shows up as a timeout in
        // Until().
        parser_->read_func = [](void* p, std::uint8_t* d, int n) {
            ssize_t r = ::read(static_cast<Guest*>(p)->fd_, d, static_cast<std::size_t>(n));
            return r < 0 ? (errno == EAGAIN ? 0 : -1) : static_cast<int>(r);
        };
        parser_->write_func = [](void* p, std::uint8_t* d, int n) {
            ssize_t r = ::write(static_cast<Guest*>(p)->fd_, d, static_cast<std::size_t>(n));
            return r < 0 ? (errno == EAGAIN ? 0 : -1) : static_cast<int>(r);
        };
        parser_->device_connect_func = [](void* p, usb_redir_device_connect_header* h) {
            auto* g = static_cast<Guest*>(p);
            g->connected = true;
            g->vendor = h->vendor_id;
        };
        parser_->log_func = [](void*, int, const char*) {};
        parser_->hello_func = [](void*, usb_redir_hello_header*) {};
        parser_->interface_info_func = [](void*, usb_redir_interface_info_header*) {};
        parser_->ep_info_func = [](void*, usb_redir_ep_info_header*) {};
        parser_->device_disconnect_func = [](void* p) { static_cast<Guest*>(p)->connected = false; };
        // Answers are filed under the request's id, which lets Wait() pick out its own even if
        // another one arrives first.
        parser_->bulk_packet_func = [](void* p, std::uint64_t id, usb_redir_bulk_packet_header* h, std::uint8_t* d,
                                       int n) {
            auto* g = static_cast<Guest*>(p);
            g->answers[id] = {h->status, std::vector<std::uint8_t>(d, d + n)};
            // The parser gives the buffer away with the callback, so it is freed here, after the
            // copy above.
            if (d != nullptr)
                usbredirparser_free_packet_data(g->parser_, d);
        };
        parser_->control_packet_func = [](void* p, std::uint64_t id, usb_redir_control_packet_header* h,
                                          std::uint8_t* d, int n) {
            auto* g = static_cast<Guest*>(p);
            g->answers[id] = {h->status, std::vector<std::uint8_t>(d, d + n)};
            if (d != nullptr)
                usbredirparser_free_packet_data(g->parser_, d);
        };
        // usbredir uses an optional feature when both sides have declared it. The 32-bit bulk
        // length matters to Bulk(): without it, length_high is not sent.
        std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
        for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                        usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length})
            usbredirparser_caps_set_cap(caps, cap);
        // Flags of 0 leave out usbredirparser_fl_usb_host, which makes this the guest's side. Init
        // queues the hello, and the first Until() sends it.
        usbredirparser_init(parser_, "test guest", caps, USB_REDIR_CAPS_SIZE, 0);
    }
    ~Guest() { usbredirparser_destroy(parser_); }

    // Pumps the connection until pred() or a second has passed.
    template <typename P>
    bool Until(P pred)
    {
        // This loop is the whole of the guest's input and output: a request is queued by the send
        // functions and leaves in a later turn here. The 10 ms poll keeps pred() and the deadline
        // checked while the line is quiet.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (usbredirparser_has_data_to_write(parser_))
                usbredirparser_do_write(parser_);
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0)
                usbredirparser_do_read(parser_);
        }
        return true;
    }

    // Queues one bulk request and waits for its answer. For an IN endpoint (bit 0x80 set) the
    // length is what the host asks for and no data goes along; for OUT it is the size of the data.
    // Nothing comes back if the cart leaves the request unanswered for a second.
    std::optional<Answer> Bulk(std::uint8_t ep, std::vector<std::uint8_t> out, std::size_t inLength = 0)
    {
        usb_redir_bulk_packet_header h{};
        const std::size_t n = (ep & 0x80) ? inLength : out.size();
        h.endpoint = ep;
        // The length travels in two halves: 65600 (0x10040) goes as length 0x40 and length_high 1.
        h.length = static_cast<std::uint16_t>(n & 0xffff);
        h.length_high = static_cast<std::uint16_t>(n >> 16);
        const std::uint64_t id = next_++;
        usbredirparser_send_bulk_packet(parser_, id, &h, out.empty() ? nullptr : out.data(),
                                        static_cast<int>(out.size()));
        return Wait(id);
    }

    std::optional<Answer> Control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                  std::uint16_t length)
    {
        usb_redir_control_packet_header h{};
        // Bit 7 of the request type is the direction, so 0x80 reads from the device and 0x02
        // writes to it. No data stage is sent for writes, so length must be 0 for those.
        h.endpoint = type & 0x80;
        h.requesttype = type;
        h.request = request;
        h.value = value;
        h.index = index;
        h.length = length;
        const std::uint64_t id = next_++;
        usbredirparser_send_control_packet(parser_, id, &h, nullptr, 0);
        return Wait(id);
    }

    // Sends data to 0x02 in requests of `packet` bytes, as a controller passing packets on would.
    bool OutInPackets(const std::vector<std::uint8_t>& data, std::size_t packet)
    {
        // Each piece waits for its success before the next is sent. With packets of 64, 100 bytes
        // go as 64 and 36. Empty data sends nothing and counts as success.
        for (std::size_t at = 0; at < data.size(); at += packet) {
            const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + packet));
            const auto a = Bulk(0x02, std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), end));
            if (!a || a->status != usb_redir_success)
                return false;
        }
        return true;
    }

    std::vector<std::uint8_t> InInPackets(std::size_t n, std::size_t packet)
    {
        std::vector<std::uint8_t> got;
        // An answer shorter than the request ends the transfer, as on the bus. A failure or
        // timeout also ends the loop, so callers notice it by the missing bytes.
        while (got.size() < n) {
            const auto a = Bulk(0x81, {}, packet);
            if (!a || a->status != usb_redir_success)
                break;
            got.insert(got.end(), a->data.begin(), a->data.end());
            if (a->data.size() < packet)
                break;
        }
        return got;
    }

    // Takes back the last request, as QEMU does when the guest unlinks it.
    std::optional<Answer> CancelLast()
    {
        // The id of the latest request is next_ - 1. The cart answers the cancel under that same
        // id, so this waits for it a second time.
        usbredirparser_send_cancel_data_packet(parser_, next_ - 1);
        return Wait(next_ - 1);
    }

    bool connected = false;
    std::uint16_t vendor = 0;
    std::map<std::uint64_t, Answer> answers;

private:
    // Takes the answer out of the map once it is found. A timeout leaves the request open, which
    // is what CancelLast() builds on.
    std::optional<Answer> Wait(std::uint64_t id)
    {
        if (!Until([&] { return answers.count(id) > 0; }))
            return std::nullopt;
        Answer a = answers[id];
        answers.erase(id);
        return a;
    }

    int fd_;
    usbredirparser* parser_;
    std::uint64_t next_ = 1;
};

// Each test starts with a default cart already connected. A test that needs other options calls
// Start() again, which first takes the old connection down.
class UsbredirCartTest : public ::testing::Test {
protected:
    UsbredirCartTest() { Start({}); }
    ~UsbredirCartTest() override { Stop(); }

    // A fresh cart with these options, served on a new connection.
    void Start(sim::SimOptions options)
    {
        Stop();
        cart = std::make_unique<sim::SimCart>(std::move(options));
        int fds[2];
        // Both ends must be non-blocking: the parser reads until it is told there is no more, and
        // on a blocking socket that last read would hang the test.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        server = std::make_unique<vmbed::UsbredirCart>(*cart, fds[0]);
        guest = std::make_unique<Guest>(fds[1]);
        guestFd = fds[1];
    }
    void Stop()
    {
        // The server goes first because it works on the cart from its own thread, and Start()
        // replaces the cart right after this. The guest's descriptor is closed here, since Guest
        // leaves it open; the other end was handed to the server.
        server.reset();
        guest.reset();
        if (guestFd >= 0)
            ::close(guestFd);
        guestFd = -1;
    }

    std::vector<std::uint8_t> AddressPacket(std::uint32_t address)
    {
        std::vector<std::uint8_t> p(PacketSize);
        FillAddressPacket(p.data(), address);
        return p;
    }

    std::unique_ptr<sim::SimCart> cart;
    std::unique_ptr<vmbed::UsbredirCart> server;
    std::unique_ptr<Guest> guest;
    int guestFd = -1;
};

TEST_F(UsbredirCartTest, ConnectsAsTheCartAndAnswersItsDescriptors)
{
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    EXPECT_EQ(guest->vendor, kCartVendorId);
    // Request 6 is GET_DESCRIPTOR, with the descriptor's type in the high byte of value: 1 is
    // device, 2 configuration, 3 string.
    const auto device = guest->Control(0x80, 6, 0x0100, 0, 64);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->data.size(), 18u);
    // Bytes 8 and 9 of a device descriptor are the vendor id, low byte first.
    EXPECT_EQ(device->data[8] | device->data[9] << 8, kCartVendorId);
    const auto config = guest->Control(0x80, 6, 0x0200, 0, 255);
    ASSERT_TRUE(config);
    // 9 bytes of configuration, 9 of interface and 7 for each of the two endpoints make 32,
    // although 255 were asked for.
    EXPECT_EQ(config->data.size(), 32u);
    const auto string = guest->Control(0x80, 6, 0x0301, 0x0409, 255);
    ASSERT_TRUE(string);
    EXPECT_EQ(string->status, usb_redir_stall) << "the cart has no strings";
}

// The block's bytes reach the firmware as one transfer, whichever way the controller cuts them up.
TEST_F(UsbredirCartTest, FramesTransfersCutIntoPacketsOrPassedOnWhole)
{
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    std::vector<std::uint8_t> block(BlockSize);
    // The pattern shifts from one packet to the next, so swapped neighbours show: byte 0 is 3,
    // while byte 64 is 451 mod 256, or 195.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t packet : {PacketSize, BlockSize}) {
        SCOPED_TRACE(packet);
        ASSERT_TRUE(guest->OutInPackets({CmdSetAddress}, packet));
        ASSERT_TRUE(guest->OutInPackets(AddressPacket(0x100), packet));
        ASSERT_TRUE(guest->OutInPackets({CmdWriteSram}, packet));
        ASSERT_TRUE(guest->OutInPackets(block, packet));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), cart->Sram().begin() + 0x100));

        ASSERT_TRUE(guest->OutInPackets({CmdSetAddress}, packet));
        ASSERT_TRUE(guest->OutInPackets(AddressPacket(0x100), packet));
        ASSERT_TRUE(guest->OutInPackets({CmdReadSram}, packet));
        EXPECT_EQ(guest->InInPackets(BlockSize, packet), block);
        // Without this, the second pass could succeed on bytes the first one left in SRAM.
        std::fill(cart->Sram().begin(), cart->Sram().end(), 0);
    }
    EXPECT_TRUE(cart->ProtocolErrors().empty()) << cart->ProtocolErrors().front();
}

// The timed transfers are the cart's, however the controller cuts them into
// requests: the time per block is taken from their count.
TEST_F(UsbredirCartTest, TimesWholeTransfersInEachDirection)
{
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    ASSERT_TRUE(guest->OutInPackets({CmdEchoWrite}, PacketSize));  // before the timing: not counted
    ASSERT_TRUE(guest->OutInPackets(std::vector<std::uint8_t>(PacketSize, 1), PacketSize));
    server->TimeInTransfers();
    ASSERT_TRUE(guest->OutInPackets({CmdSetAddress}, PacketSize));
    ASSERT_TRUE(guest->OutInPackets(AddressPacket(0), PacketSize));
    ASSERT_TRUE(guest->OutInPackets({CmdWriteSram}, PacketSize));
    ASSERT_TRUE(guest->OutInPackets(std::vector<std::uint8_t>(BlockSize, 7), PacketSize));
    ASSERT_TRUE(guest->OutInPackets({CmdReadSram}, PacketSize));
    EXPECT_EQ(guest->InInPackets(BlockSize, PacketSize).size(), BlockSize);
    const auto c = server->Get();
    // Five OUT transfers: two commands and their data (address, then block), and the read command.
    // The block is many requests but counts once.
    EXPECT_EQ(c.timedOuts, 5u) << "OUT requests: " << c.outRequests;
    EXPECT_EQ(c.timedIns, 1u) << "IN requests: " << c.inRequests;
    EXPECT_GE(c.timedOutSpanUs, 0);
}

TEST_F(UsbredirCartTest, AStalledEndpointStaysHaltedUntilCleared)
{
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    server->StallNext(vmbed::Endpoint::Out);
    // The first try uses up StallNext(); the second stalls because the endpoint is still halted.
    // Together they give the two stalls counted below.
    for (int i = 0; i < 2; ++i) {
        const auto a = guest->Bulk(0x02, {CmdEchoWrite});
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, usb_redir_stall);
    }
    // CLEAR_FEATURE (1) to an endpoint (type 0x02), with feature 0, ENDPOINT_HALT, and the
    // endpoint's address, 0x02, as index.
    const auto clear = guest->Control(0x02, 1, 0, 0x02, 0);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->status, usb_redir_success);
    const auto a = guest->Bulk(0x02, {CmdEchoWrite});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, usb_redir_success);
    EXPECT_EQ(server->Get().clearHalts, 1);
    EXPECT_EQ(server->Get().stalls, 2);
}

TEST_F(UsbredirCartTest, AReadWithNothingToSendIsHeldUntilCancelled)
{
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    // A held read sends no status at all, so the wait runs out its full second.
    EXPECT_FALSE(guest->Bulk(0x81, {}, 64)) << "answered, but the cart had nothing to send";
    EXPECT_EQ(server->Get().held, 1);
    const auto a = guest->CancelLast();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, usb_redir_cancelled);
    EXPECT_EQ(server->Get().held, 0);
    EXPECT_EQ(server->Get().cancels, 1);
}

// The simulated cart's faults come out on the bus as the real cart's would.
TEST_F(UsbredirCartTest, TheCartsFaultsReachTheBus)
{
    sim::SimOptions options;
    // The numbers count transfers from 1: the command below is the first, its data packet the
    // second, and the next command the third. This fault named stall shows as silence, unlike
    // StallNext(), which answers with a stall status.
    options.faults = {*sim::ParseFault("stall@2"), *sim::ParseFault("unplug@3")};
    Start(std::move(options));
    ASSERT_TRUE(guest->Until([&] { return guest->connected; }));
    ASSERT_TRUE(guest->OutInPackets({CmdEchoWrite}, PacketSize));
    // A transfer that never completes: no answer until the host takes it back.
    EXPECT_FALSE(guest->Bulk(0x02, std::vector<std::uint8_t>(PacketSize, 1)));
    EXPECT_EQ(guest->CancelLast()->status, usb_redir_cancelled);
    // Gone: the device leaves the bus, and the request is never answered.
    EXPECT_FALSE(guest->Bulk(0x02, {CmdEchoWrite}));
    // The disconnect was read while the request above waited in vain, so no further pumping is
    // needed.
    EXPECT_FALSE(guest->connected);
    EXPECT_FALSE(server->Get().attached);
}

}  // namespace
