/*
 * Plays the device side of a usbredir connection, so that a guest sees a simulated cart as a real
 * full-speed USB device. One thread runs Serve, which polls the socket and lets the parser turn
 * incoming bytes into callbacks; these call the cart model and queue replies, which the same loop
 * writes out. The public methods run on the test's threads and either arm a fault for later
 * traffic, queue a plug or unplug, or read the counters. Both sides share State under one mutex,
 * and the callbacks run with it already held. The guest's hello must arrive before the device is
 * announced, and a replug waits for the acknowledgement of the last disconnect if the peer sends
 * one.
 */
#include "vm/usbredir_cart.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "usb/cart_descriptors.h"

namespace zr::vmbed {

namespace {

using usbbed::kCartInEndpoint;
using usbbed::kCartOutEndpoint;

constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kClearFeature = 0x01;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint16_t kEndpointHalt = 0x00;

// usbredir's endpoint index: the direction bit moved down to bit 4.
int EpIndex(std::uint8_t ep) { return ((ep & 0x80) >> 3) | (ep & 0x0f); }

// A bulk request deliberately left unanswered. The id and endpoint are kept because the reply to a
// later cancel has to name both.
struct Held {
    std::uint64_t id;
    std::uint8_t endpoint;
};

}  // namespace

// Its methods, apart from Serve, expect the mutex to be held or have no need of it. The mutex is
// not recursive, so a callback or a Do... method that locked it again would hang the serving
// thread.
struct UsbredirCart::State {
    // Borrowed, not owned: the cart has to outlive this object, since the serving thread calls
    // into it until it is joined.
    sim::SimCart& cart;
    int fd;
    // An eventfd that gets Serve out of poll when another thread has queued output or wants it to
    // stop.
    int wake = -1;
    usbredirparser* parser = nullptr;
    mutable std::mutex mutex;
    std::thread thread;
    // Atomic because Serve tests it at the top of its loop without the mutex.
    std::atomic<bool> stop{false};

    // More than statistics: attached and helloSeen also decide whether DoPlug and DoUnplug act and
    // whether packets get an answer.
    Counters counters;
    bool plugged = true;         // what the test wants: the cart on the bus
    bool awaitingAck = false;    // a disconnect went out, QEMU has not confirmed it yet
    // Indexed by Side, here and in the two arrays below: 0 is In, 1 is Out.
    bool halted[2] = {false, false};
    bool holdNext[2] = {false, false};
    bool stallNext[2] = {false, false};
    // Counts down as IN transfers start; zero means no unplug is armed.
    int unplugAtIn = 0;
    bool timing = false;
    std::chrono::steady_clock::time_point firstTimedIn, firstTimedOut;
    std::vector<Held> held;
    // The transfer being framed on each endpoint.
    std::vector<std::uint8_t> inData;  // what the firmware handed over, not yet fetched
    // Offset in inData of the first byte not yet sent; it means something only while inActive is
    // set.
    std::size_t inSent = 0;
    bool inActive = false;
    // Bytes of an unfinished OUT transfer, which may span several bulk requests. Empty means the
    // next request starts a new transfer.
    std::vector<std::uint8_t> outData;
    // The command the firmware is waiting to move the payload of, as its USB
    // controller must know it to tell where a transfer ends.
    std::optional<CommandInfo> pending;

    State(sim::SimCart& c, int socket) : cart(c), fd(socket) {}

    static State& Of(void* priv) { return *static_cast<State*>(priv); }
    static int Side(Endpoint e) { return e == Endpoint::In ? 0 : 1; }

    // Keeps the first error only, so that follow-on failures don't hide the cause.
    void Fail(const std::string& what)
    {
        if (counters.error.empty())
            counters.error = what;
    }

    // Interface and endpoint tables go out before the connect message, because the peer needs them
    // in hand when it attaches the device. Call it only after the hello and while detached.
    void SendConnect()
    {
        usb_redir_interface_info_header iface{};
        iface.interface_count = 1;
        iface.interface[0] = 0;
        iface.interface_class[0] = 0xff;
        usbredirparser_send_interface_info(parser, &iface);

        usb_redir_ep_info_header eps{};
        // A zeroed type means control in usbredir, so unused slots must be marked invalid or the
        // peer would see control endpoints everywhere.
        std::fill(std::begin(eps.type), std::end(eps.type), static_cast<std::uint8_t>(usb_redir_type_invalid));
        // Endpoint zero fills two slots, one for each direction: 0x00 maps to 0, and 0x80 to 0x80
        // >> 3 = 16.
        eps.type[EpIndex(0x00)] = usb_redir_type_control;
        eps.type[EpIndex(0x80)] = usb_redir_type_control;
        eps.max_packet_size[EpIndex(0x00)] = 64;
        eps.max_packet_size[EpIndex(0x80)] = 64;
        for (std::uint8_t ep : {kCartInEndpoint, kCartOutEndpoint}) {
            eps.type[EpIndex(ep)] = usb_redir_type_bulk;
            eps.interface[EpIndex(ep)] = 0;
            eps.max_packet_size[EpIndex(ep)] = PacketSize;
        }
        usbredirparser_send_ep_info(parser, &eps);

        usb_redir_device_connect_header device{};
        device.speed = usb_redir_speed_full;
        device.vendor_id = kCartVendorId;
        device.product_id = kCartProductId;
        device.device_version_bcd = 0x0100;
        usbredirparser_send_device_connect(parser, &device);
        counters.attached = true;
        ++counters.connects;
    }

    // Records the wish even when nothing is attached, so an unplug before the hello keeps Hello
    // from announcing the device. The disconnect is only queued here; Serve sends it.
    void DoUnplug()
    {
        plugged = false;
        if (!counters.attached)
            return;
        usbredirparser_send_device_disconnect(parser);
        counters.attached = false;
        // Wait only if the peer promised an acknowledgement. Without that check, a peer lacking
        // the capability would leave awaitingAck set and block every later plug.
        awaitingAck = usbredirparser_peer_has_cap(parser, usb_redir_cap_device_disconnect_ack);
        // Whatever was in flight dies with the device; the guest's controller learns it from the disconnect.
        held.clear();
        counters.held = 0;
        ResetBus();
    }

    // May do no more than set plugged. If the hello or a disconnect acknowledgement is still due,
    // Hello or DisconnectAck sees the flag and connects then, so Unplug followed at once by Plug
    // still ends attached.
    void DoPlug()
    {
        plugged = true;
        if (counters.attached || !counters.helloSeen || awaitingAck)
            return;
        SendConnect();
    }

    // A new connection or a reset: endpoints clear, partial transfers are lost.
    void ResetBus()
    {
        halted[0] = halted[1] = false;
        inData.clear();
        inSent = 0;
        inActive = false;
        outData.clear();
    }

    void ReplyBulk(std::uint64_t id, std::uint8_t ep, std::uint8_t status, const std::uint8_t* data, std::size_t n)
    {
        usb_redir_bulk_packet_header h{};
        h.endpoint = ep;
        h.status = status;
        // The length is split into two 16-bit halves: 70000 bytes go out as length 4464 and
        // length_high 1, since 65536 + 4464 = 70000.
        h.length = static_cast<std::uint16_t>(n & 0xffff);
        h.length_high = static_cast<std::uint16_t>(n >> 16);
        // An OUT's answer carries only the count; an IN's carries the bytes.
        usbredirparser_send_bulk_packet(parser, id, &h, const_cast<std::uint8_t*>(data),
                                        data != nullptr ? static_cast<int>(n) : 0);
    }

    // Sends nothing, so to the guest the endpoint looks busy. The entry stays until Cancel answers
    // it or DoUnplug drops it.
    void Hold(std::uint64_t id, std::uint8_t ep)
    {
        held.push_back({id, ep});
        counters.held = static_cast<int>(held.size());
    }

    // A stall armed for this endpoint, or one it is still halted by.
    bool Stalls(int side)
    {
        // The armed flag is used up at once, but the halt it turns into lasts until the guest
        // clears it, the bus is reset or the cart is unplugged.
        if (stallNext[side]) {
            stallNext[side] = false;
            halted[side] = true;
        }
        if (!halted[side])
            return false;
        // Counts refused requests, not halts: two tries on an endpoint that is still halted add
        // two.
        ++counters.stalls;
        return true;
    }

    // What the firmware model's failure means on the bus.
    void AnswerFailure(std::uint64_t id, std::uint8_t ep, const TransferResult& r)
    {
        switch (r.error) {
        case PortError::Timeout:  // it NAKs until the host gives up
            Hold(id, ep);
            break;
        case PortError::Stall:
            // The halt outlives this answer, so later requests are refused by Stalls without
            // reaching the cart until it is cleared.
            halted[ep == kCartInEndpoint ? 0 : 1] = true;
            ReplyBulk(id, ep, usb_redir_stall, nullptr, 0);
            break;
        case PortError::Disconnected:
            // DoUnplug empties the held list again, so this request never gets a reply of its own;
            // the disconnect stands in for it.
            Hold(id, ep);
            DoUnplug();
            break;
        default: ReplyBulk(id, ep, usb_redir_ioerror, nullptr, 0); break;
        }
    }

    // One transfer may take several requests. A stall is checked on each request, while holds, the
    // unplug countdown, timing and the call into the cart happen only when a transfer starts.
    void BulkIn(std::uint64_t id, std::size_t asked)
    {
        ++counters.inRequests;
        if (Stalls(0)) {
            ReplyBulk(id, kCartInEndpoint, usb_redir_stall, nullptr, 0);
            return;
        }
        if (!inActive) {
            ++counters.inTransfers;
            if (timing) {
                const auto now = std::chrono::steady_clock::now();
                // The first timed transfer sets the origin and gives a span of 0. The span runs
                // from start to start, so 11 transfers cover 10 intervals.
                if (counters.timedIns++ == 0)
                    firstTimedIn = now;
                counters.timedSpanUs =
                    std::chrono::duration_cast<std::chrono::microseconds>(now - firstTimedIn).count();
            }
            // Armed with 3, two transfers pass and the third is cut off as it starts, before the
            // cart is asked for its data.
            if (unplugAtIn > 0 && --unplugAtIn == 0) {
                Hold(id, kCartInEndpoint);
                DoUnplug();
                return;
            }
            if (holdNext[0]) {
                holdNext[0] = false;
                Hold(id, kCartInEndpoint);
                return;
            }
            // The firmware hands over the whole payload of the command it waits on.
            const std::size_t n = pending && pending->direction == PayloadDirection::FromCart ? pending->payload : asked;
            // Sized by the command's payload rather than by this request, because the guest may
            // fetch one payload in several smaller reads.
            inData.assign(n, 0);
            const TransferResult r = cart.In(inData.data(), n, Clock::Duration::zero());
            if (!r.ok) {
                inData.clear();
                AnswerFailure(id, kCartInEndpoint, r);
                return;
            }
            // The payload has left the firmware, so the next lone OUT byte must be read as a new
            // command.
            pending.reset();
            // Cut to what the cart really delivered, as the end of the transfer is judged by this
            // size.
            inData.resize(r.bytes);
            inSent = 0;
            inActive = true;
        }
        // Whole packets while the host asks for more; the transfer ends with
        // its last byte (a short packet, or a full one that was the last).
        const std::size_t n = std::min(asked, inData.size() - inSent);
        // With 1000 bytes ready and requests for 512, the first reply carries 512 and the transfer
        // stays open; the second carries the remaining 488 and closes it. An empty payload gives
        // one zero-length reply.
        ReplyBulk(id, kCartInEndpoint, usb_redir_success, inData.data() + inSent, n);
        inSent += n;
        // No zero-length packet follows a payload that ends on a full packet: the next request
        // already starts a new transfer.
        if (inSent >= inData.size() || n % PacketSize != 0 || n == 0)
            inActive = false;
    }

    void BulkOut(std::uint64_t id, const std::uint8_t* data, std::size_t n)
    {
        ++counters.outRequests;
        if (Stalls(1)) {
            ReplyBulk(id, kCartOutEndpoint, usb_redir_stall, nullptr, 0);
            return;
        }
        // Only the start of a transfer can be held, so one already under way finishes first. The
        // held bytes never reach the cart.
        if (outData.empty() && holdNext[1]) {
            holdNext[1] = false;
            Hold(id, kCartOutEndpoint);
            return;
        }
        // Packet by packet: a transfer ends with a short packet or when the
        // firmware has all the bytes it waits for (a command byte, or its payload).
        std::size_t at = 0;
        // The body runs at least once, so a request with no data still counts as a short packet
        // and ends a transfer.
        do {
            const std::size_t chunk = std::min(PacketSize, n - at);
            outData.insert(outData.end(), data + at, data + at + chunk);
            at += chunk;
            // Worked out again for each packet, because Track may have changed pending after a
            // transfer that ended earlier in this same request.
            const std::size_t expected =
                pending && pending->direction == PayloadDirection::ToCart ? pending->payload : 1;
            if (chunk < PacketSize || outData.size() >= expected) {
                ++counters.outTransfers;
                if (timing) {
                    const auto now = std::chrono::steady_clock::now();
                    if (counters.timedOuts++ == 0)
                        firstTimedOut = now;
                    counters.timedOutSpanUs =
                        std::chrono::duration_cast<std::chrono::microseconds>(now - firstTimedOut).count();
                }
                const TransferResult r = cart.Out(outData.data(), outData.size(), Clock::Duration::zero());
                // The bytes are taken out before the result is looked at, so the next transfer
                // starts empty after a failure too, and Track can still read them.
                const std::vector<std::uint8_t> transfer = std::move(outData);
                outData.clear();
                if (!r.ok) {
                    AnswerFailure(id, kCartOutEndpoint, r);
                    // AnswerFailure has already dealt with this id. Going on would feed the cart
                    // the rest of a failed request and answer it twice.
                    return;
                }
                Track(transfer);
            }
        } while (at < n);
        // One answer for the whole request, sent even when the transfer is still incomplete and
        // waits for more bytes.
        ReplyBulk(id, kCartOutEndpoint, usb_redir_success, nullptr, n);
    }

    // The firmware's reading of a finished OUT transfer, for the framing above.
    void Track(const std::vector<std::uint8_t>& t)
    {
        // A finished transfer always uses up the pending command. A one-byte payload going to the
        // cart is therefore not mistaken for a command, while a lone byte sent instead of reading
        // a reply is.
        if (pending) {
            const bool read = pending->direction == PayloadDirection::FromCart;
            pending.reset();
            if (!read || t.size() != 1)
                return;  // a payload went out (or a stray one); a lone byte after a read is the next command
        }
        if (t.size() == 1)
            pending = FindCommand(t[0]);
    }

    void Control(std::uint64_t id, usb_redir_control_packet_header* h, std::uint8_t* data, int len)
    {
        // Starting from the request's own header echoes its request, value and index fields back,
        // so only status and length need setting.
        usb_redir_control_packet_header reply = *h;
        reply.status = usb_redir_success;
        std::vector<std::uint8_t> answer;
        const bool in = (h->requesttype & 0x80) != 0;
        if (h->requesttype == 0x80 && h->request == kGetDescriptor) {
            // The high byte is the descriptor type and the low byte its index: 0x0200 asks for
            // configuration 0, while 0x0300 asks for a string and is stalled.
            const int type = h->value >> 8;
            if (type == 1)
                answer = usbbed::CartDeviceDescriptor();
            else if (type == 2 && (h->value & 0xff) == 0)
                answer = usbbed::CartConfigurationDescriptor();
            else
                reply.status = usb_redir_stall;  // no strings, one configuration
        } else if ((h->requesttype & 0x9f) == 0x80 && h->request == kGetStatus) {
            answer = {0, 0};
        } else if (h->requesttype == 0x02 && h->request == kClearFeature && h->value == kEndpointHalt) {
            ++counters.clearHalts;
            // For an endpoint request the index field carries the endpoint address, direction bit
            // included.
            const std::uint8_t ep = static_cast<std::uint8_t>(h->index);
            if (ep == kCartInEndpoint || ep == kCartOutEndpoint) {
                halted[ep == kCartInEndpoint ? 0 : 1] = false;
                if (ep == kCartInEndpoint) {
                    // Dropping the rest of the payload makes the next IN ask the cart afresh
                    // instead of resuming the transfer that was cut short.
                    inData.clear();
                    inActive = false;
                } else {
                    outData.clear();
                }
            }
        } else {
            reply.status = usb_redir_stall;
        }
        if (in) {
            // A host may ask for less than the whole descriptor, often just its header to learn
            // the full size, and must not get more than it asked for.
            answer.resize(std::min<std::size_t>(answer.size(), h->length));
            reply.length = static_cast<std::uint16_t>(answer.size());
            usbredirparser_send_control_packet(parser, id, &reply, answer.empty() ? nullptr : answer.data(),
                                               static_cast<int>(answer.size()));
        } else {
            // An OUT reply reports how many bytes were taken and carries no data.
            reply.length = static_cast<std::uint16_t>(len);
            usbredirparser_send_control_packet(parser, id, &reply, nullptr, 0);
        }
        // The parser hands the buffer over to the callback, so each path that receives one has to
        // free it.
        if (data != nullptr)
            usbredirparser_free_packet_data(parser, data);
    }

    // --- the parser's callbacks ---
    static int Read(void* priv, std::uint8_t* data, int count)
    {
        ssize_t r = ::read(Of(priv).fd, data, static_cast<std::size_t>(count));
        // To the parser 0 means nothing available now and -1 means the connection failed, so a
        // would-block or an interrupted call must not be reported as an error.
        if (r < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        if (r == 0)
            return -1;  // the guest's end went away
        return static_cast<int>(r);
    }
    static int Write(void* priv, std::uint8_t* data, int count)
    {
        ssize_t r = ::write(Of(priv).fd, data, static_cast<std::size_t>(count));
        if (r < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        // A short count is fine: the parser keeps the unsent rest, and Serve polls for POLLOUT
        // while any is left.
        return static_cast<int>(r);
    }
    static void Log(void* priv, int level, const char* msg)
    {
        // Lower levels are more severe, so warnings and chatter are dropped and only errors reach
        // the counters.
        if (level <= usbredirparser_error)
            Of(priv).Fail(std::string("usbredir: ") + msg);
    }
    static void Hello(void* priv, usb_redir_hello_header*)
    {
        State& s = Of(priv);
        s.counters.helloSeen = true;
        // If the test wants the cart unplugged, nothing is announced now; a later DoPlug finds
        // helloSeen set and connects.
        if (s.plugged)
            s.SendConnect();
    }
    // The device stays attached, and faults armed through HoldNext or StallNext stay armed.
    static void Reset(void* priv) { Of(priv).ResetBus(); }
    static void SetConfiguration(void* priv, std::uint64_t id, usb_redir_set_configuration_header* h)
    {
        usb_redir_configuration_status_header st{usb_redir_success, h->configuration};
        usbredirparser_send_configuration_status(Of(priv).parser, id, &st);
    }
    static void GetConfiguration(void* priv, std::uint64_t id)
    {
        // The device offers a single configuration, so the answer is fixed.
        usb_redir_configuration_status_header st{usb_redir_success, 1};
        usbredirparser_send_configuration_status(Of(priv).parser, id, &st);
    }
    static void SetAltSetting(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* h)
    {
        usb_redir_alt_setting_status_header st{usb_redir_success, h->interface, h->alt};
        // Only interface 0 with alternate setting 0 exists; anything else is refused but still
        // answered, since the guest waits for a status.
        if (h->interface != 0 || h->alt != 0)
            st.status = usb_redir_inval;
        usbredirparser_send_alt_setting_status(Of(priv).parser, id, &st);
    }
    static void GetAltSetting(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* h)
    {
        usb_redir_alt_setting_status_header st{usb_redir_success, h->interface, 0};
        usbredirparser_send_alt_setting_status(Of(priv).parser, id, &st);
    }
    static void Cancel(void* priv, std::uint64_t id)
    {
        State& s = Of(priv);
        auto it = std::find_if(s.held.begin(), s.held.end(), [id](const Held& h) { return h.id == id; });
        if (it == s.held.end())
            return;  // already answered: QEMU drops the late answer
        // Copied first, because the erase below invalidates the iterator.
        const std::uint8_t ep = it->endpoint;
        s.held.erase(it);
        s.counters.held = static_cast<int>(s.held.size());
        ++s.counters.cancels;
        s.ReplyBulk(id, ep, usb_redir_cancelled, nullptr, 0);
    }
    static void DisconnectAck(void* priv)
    {
        State& s = Of(priv);
        // Must be cleared before DoPlug, which would otherwise return early and leave the cart off
        // the bus.
        s.awaitingAck = false;
        if (s.plugged)
            s.DoPlug();
    }
    static void ControlPacket(void* priv, std::uint64_t id, usb_redir_control_packet_header* h, std::uint8_t* data,
                              int len)
    {
        State& s = Of(priv);
        if (!s.counters.attached) {
            if (data != nullptr)
                usbredirparser_free_packet_data(s.parser, data);
            return;
        }
        s.Control(id, h, data, len);
    }
    static void BulkPacket(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h, std::uint8_t* data, int len)
    {
        State& s = Of(priv);
        // For an IN this is how much the guest wants and no bytes come along; for an OUT the data
        // is counted by len.
        const std::size_t asked = h->length | (static_cast<std::size_t>(h->length_high) << 16);
        const std::uint8_t ep = h->endpoint;
        if (!s.counters.attached) {
            // Sent before the guest saw the disconnect: the device is gone, nobody answers.
        } else if (ep == kCartInEndpoint) {
            s.BulkIn(id, asked);
        } else if (ep == kCartOutEndpoint) {
            s.BulkOut(id, data, static_cast<std::size_t>(std::max(len, 0)));
        } else {
            s.ReplyBulk(id, ep, usb_redir_inval, nullptr, 0);
        }
        if (data != nullptr)
            usbredirparser_free_packet_data(s.parser, data);
    }

    void Serve()
    {
        while (!stop) {
            short events = POLLIN;
            {
                // Held just long enough to look at the write queue. Sleeping in poll with the lock
                // would block the test's calls.
                std::lock_guard lock(mutex);
                if (usbredirparser_has_data_to_write(parser) > 0)
                    events |= POLLOUT;
            }
            pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
            // The 100 ms limit lets the loop see stop even without a wake-up. An interrupted poll
            // is no failure and the pass simply goes on.
            if (::poll(fds, 2, 100) < 0 && errno != EINTR) {
                std::lock_guard lock(mutex);
                Fail(std::string("poll: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents & POLLIN) {
                // Reading resets the eventfd's counter; left set, it would make each following
                // poll return at once.
                std::uint64_t n;
                (void)!::read(wake, &n, sizeof n);
            }
            std::lock_guard lock(mutex);
            // Hang-up and error go through the read as well, so that a closed socket shows up as
            // the read error that ends the loop.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (usbredirparser_do_read(parser) == usbredirparser_read_io_error) {
                    // The guest's end closed (the machine stopped): nothing more to serve.
                    return;
                }
            }
            // Replies queued by the callbacks just above go out in this same pass, without waiting
            // for another poll.
            if (usbredirparser_has_data_to_write(parser) > 0 && usbredirparser_do_write(parser) != 0) {
                Fail("write to the usbredir socket failed");
                return;
            }
        }
    }

    // Needed after queueing from another thread: Serve may be asleep in a poll that did not ask
    // for POLLOUT.
    void Wake()
    {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
};

// Takes over the socket, which must already be connected; the destructor closes it.
UsbredirCart::UsbredirCart(sim::SimCart& cart, int connectedSocket, bool plugged)
    : state_(std::make_unique<State>(cart, connectedSocket))
{
    State& s = *state_;
    s.plugged = plugged;
    // Non-blocking, or the parser's first write (the hello) is all that ever goes out.
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    s.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.parser = usbredirparser_create();
    // The callbacks are static and find their State through priv. It and they have to be in place
    // before the parser is initialised and the thread starts.
    s.parser->priv = &s;
    s.parser->log_func = State::Log;
    s.parser->read_func = State::Read;
    s.parser->write_func = State::Write;
    s.parser->hello_func = State::Hello;
    s.parser->reset_func = State::Reset;
    s.parser->set_configuration_func = State::SetConfiguration;
    s.parser->get_configuration_func = State::GetConfiguration;
    s.parser->set_alt_setting_func = State::SetAltSetting;
    s.parser->get_alt_setting_func = State::GetAltSetting;
    s.parser->cancel_data_packet_func = State::Cancel;
    s.parser->device_disconnect_ack_func = State::DisconnectAck;
    s.parser->control_packet_func = State::ControlPacket;
    s.parser->bulk_packet_func = State::BulkPacket;
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    // The code relies on these: the acknowledgement drives awaitingAck, the 32-bit lengths give
    // length_high its meaning, and the others cover the device version, the packet sizes and the
    // 64-bit ids.
    for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_device_disconnect_ack,
                    usb_redir_cap_ep_info_max_packet_size, usb_redir_cap_64bits_ids,
                    usb_redir_cap_32bits_bulk_length})
        usbredirparser_caps_set_cap(caps, cap);
    // The usb_host flag marks this end as the one that owns the device. The hello is queued here
    // and leaves once Serve runs.
    usbredirparser_init(s.parser, "zrcart test cart", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
    // Started last, when State is complete. The reference stays valid because State lives on the
    // heap and the destructor joins the thread before freeing it.
    s.thread = std::thread([&s] { s.Serve(); });
}

// The thread must be joined before the parser and the descriptors go, as Serve uses them up to its
// last pass. No disconnect is sent; the guest just sees the socket close.
UsbredirCart::~UsbredirCart()
{
    State& s = *state_;
    s.stop = true;
    s.Wake();
    s.thread.join();
    usbredirparser_destroy(s.parser);
    ::close(s.wake);
    ::close(s.fd);
}

// Returns once the disconnect is queued, not when the guest has noticed it.
void UsbredirCart::Unplug()
{
    std::lock_guard lock(state_->mutex);
    state_->DoUnplug();
    state_->Wake();
}

void UsbredirCart::Plug()
{
    std::lock_guard lock(state_->mutex);
    state_->DoPlug();
    state_->Wake();
}

// Arms one hold for the next transfer to start on this endpoint; arming it twice before it is used
// has the same effect as once.
void UsbredirCart::HoldNext(Endpoint e)
{
    std::lock_guard lock(state_->mutex);
    state_->holdNext[State::Side(e)] = true;
}

// Unlike a hold, this strikes the very next request, even in the middle of a transfer.
void UsbredirCart::StallNext(Endpoint e)
{
    std::lock_guard lock(state_->mutex);
    state_->stallNext[State::Side(e)] = true;
}

// Counts from this call: 1 means the next IN transfer to start, and 0 disarms. Requests refused by
// a stall don't count.
void UsbredirCart::UnplugAtInTransfer(int n)
{
    std::lock_guard lock(state_->mutex);
    state_->unplugAtIn = n;
}

// Zeroing the counts makes the next transfer in each direction set a new origin, so a second call
// starts a fresh measurement. Timing stays on from then on.
void UsbredirCart::TimeInTransfers()
{
    std::lock_guard lock(state_->mutex);
    state_->timing = true;
    state_->counters.timedIns = 0;
    state_->counters.timedSpanUs = 0;
    state_->counters.timedOuts = 0;
    state_->counters.timedOutSpanUs = 0;
}

// Runs fn with the mutex held, so the bus stands still meanwhile. fn must not call back into this
// object's locking methods, or it would deadlock.
void UsbredirCart::WithCart(const std::function<void(sim::SimCart&)>& fn)
{
    std::lock_guard lock(state_->mutex);
    fn(state_->cart);
}

// Returns a copy taken under the lock, so its values belong together and don't change while the
// test looks at them.
UsbredirCart::Counters UsbredirCart::Get() const
{
    std::lock_guard lock(state_->mutex);
    return state_->counters;
}

}  // namespace zr::vmbed
