/*
 * Answers the usbfs requests that libusb makes on emulated device nodes, using a simulated cart in
 * place of a kernel. The program first re-executes itself with umockdev's library preloaded; the
 * bed's constructor then attaches an ioctl handler for each cart's node and adds the hub and the
 * carts in one go. A request reaches OnIoctl on umockdev's thread, which takes that cart's mutex
 * and lets Answer choose the reply. A submitted URB goes to the cart at once or waits in inFlight,
 * moves to done when it ends, and leaves through Reap. The test's thread steers and inspects the
 * same state under the same mutex.
 */
#include "usb/umockdev_bed.h"
#include "core/hex.h"

#include <errno.h>
#include <link.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <umockdev.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace zr::usbbed {

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
// Set in the environment just before the re-execution, so that a second start without the preload
// ends in an error and not in an endless chain of restarts.
constexpr const char* kReexecMark = "ZRCART_UMOCKDEV_REEXEC";
constexpr const char* kKernelDriverName = "zr_test_driver";

// Looks only at what LD_PRELOAD asks for, by a part of the library's name, so a full path or
// another version suffix counts too.
bool PreloadActive()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// Callback for dl_iterate_phdr: a non-zero result ends the walk, so the first loaded object whose
// path contains libasan.so is taken. Without one the string stays empty.
int FindAsanRuntime(dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libasan.so") != nullptr) {
        *static_cast<std::string*>(data) = info->dlpi_name;
        return 1;
    }
    return 0;
}

std::string Hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// The device descriptor followed directly by the configuration, the layout of the descriptors file
// in sysfs that libusb parses.
std::vector<std::uint8_t> CartDescriptors(const BedOptions& o)
{
    std::vector<std::uint8_t> d = CartDeviceDescriptor(o.vendor, o.product);
    const std::vector<std::uint8_t> config = CartConfigurationDescriptor(o.order == EndpointOrder::InFirst);
    d.insert(d.end(), config.begin(), config.end());
    return d;
}

const std::vector<std::uint8_t> kRootHubDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x01, 0x40, 0x6b, 0x1d, 0x02, 0x00, 0x06, 0x06, 0x03, 0x02, 0x01, 0x01,
    0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0xe0, 0x00,
    0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,
    0x07, 0x05, 0x81, 0x03, 0x04, 0x00, 0x0c,
};

// One device in umockdev's text format: P is the sysfs path, N the node, E a udev property, A a
// text attribute and H an attribute given in hex. Each record ends with a single newline, so the
// caller puts an empty line between two devices.
std::string DeviceRecord(const std::string& syspath, int devnum, const std::vector<std::uint8_t>& descriptors)
{
    char node[32];
    std::snprintf(node, sizeof node, "bus/usb/001/%03d", devnum);
    std::string r;
    r += "P: " + syspath + "\n";
    r += std::string("N: ") + node + "\n";
    r += std::string("E: DEVNAME=/dev/") + node + "\n";
    r += "E: DEVTYPE=usb_device\n";
    r += "E: DRIVER=usb\n";
    r += "E: SUBSYSTEM=usb\n";
    r += "E: BUSNUM=001\n";
    // The prefix "bus/usb/001/" has 12 characters, so node + 12 is the padded number alone: device
    // 2 gives DEVNUM=002 here, but devnum=2 in the attribute below.
    r += "E: DEVNUM=" + std::string(node + 12) + "\n";
    // The doubled backslash writes a literal \n into the record, which umockdev turns into the
    // line end of the attribute's value; the real newline after it ends the record's line.
    r += "A: busnum=1\\n\n";
    r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
    r += "A: bConfigurationValue=1\\n\n";
    r += "A: speed=12\\n\n";
    r += "H: descriptors=" + zr::HexOf(descriptors) + "\n";
    return r;
}

}  // namespace

bool EnsureUmockdevPreload(int argc, char** argv)
{
    (void)argc;
    // The preload sleeps after each emulated request; a fine slack keeps those sleeps short.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (PreloadActive())
        return true;
    if (std::getenv(kReexecMark) != nullptr) {
        std::fprintf(stderr, "umockdev preload is not active after re-executing under it\n");
        return false;
    }
    // The dynamic loader reads LD_PRELOAD only when a program starts, hence the execv. The list
    // becomes asan (if loaded), the open serializer, umockdev, then whatever was there before. The
    // serializer must precede umockdev, because it finds umockdev's open and close with RTLD_NEXT,
    // which searches only the libraries after it.
    std::string preload;
    std::string asan;
    dl_iterate_phdr(FindAsanRuntime, &asan);
    if (!asan.empty())
        preload = asan + ":";
    preload += std::string(ZRCART_SERIAL_OPEN_PRELOAD) + ":" + kPreload;
    if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0')
        preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(kReexecMark, "1", 1);
    execv("/proc/self/exe", argv);
    // Reached only when execv fails, since on success it does not return.
    std::fprintf(stderr, "cannot re-execute under %s: %s\n", kPreload, std::strerror(errno));
    return false;
}

// All there is to know about one cart on the bus. The testbed pointer is set only in the first
// cart's State; the others receive the bed as an argument. Each URB in inFlight or done holds one
// reference to its umockdev data, which passes from the one list to the other and is dropped in
// Reap or DropUrbs.
struct UmockdevBed::State {
    sim::SimCart& cart;
    BedOptions options;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string error;
    std::string rootDir;
    std::string devNode;
    std::string cartSysPath;
    int devnum = 2;
    gulong signalId = 0;

    // Everything below is shared with umockdev's handler thread.
    mutable std::mutex mutex;
    struct Pending {
        UMockdevIoctlData* urb;
        bool seen;  // the cart has seen it and not answered; else it waits (held, or behind another)
    };
    std::vector<Pending> inFlight;         // submitted, not yet done, in the order they came
    std::deque<UMockdevIoctlData*> done;   // ready to reap, status and length filled in
    bool hold = false;
    bool unplugged = false;
    bool claimed = false;
    bool claimedElsewhere = false;
    bool driverBound = false;
    int detaches = 0;
    int reattaches = 0;
    std::uint64_t discarded = 0;
    std::uint64_t submitted = 0;
    int mostOutstanding = 0;
    int haltsCleared = 0;
    bool halted[2] = {false, false};  // OUT, IN

    State(sim::SimCart& c, BedOptions o, int number)
        : cart(c), options(o), devnum(number), driverBound(o.kernelDriver)
    {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
        devNode = node;
    }

    // The handler goes in before the device, so that libusb can open it as soon as it appears.
    bool AttachHandler(UMockdevTestbed* bed)
    {
        handler = umockdev_ioctl_base_new();
        signalId = g_signal_connect(handler, "handle-ioctl", G_CALLBACK(State::OnIoctl), this);
        GError* failure = nullptr;
        if (umockdev_testbed_attach_ioctl(bed, devNode.c_str(), handler, &failure))
            return true;
        error = std::string("attaching the ioctl handler: ") + (failure ? failure->message : "?");
        g_clear_error(&failure);
        return false;
    }

    // Does nothing when no handler was made, as when the constructor stopped early. Once the
    // signal is disconnected, no new request can reach this State through it.
    void DetachHandler(UMockdevTestbed* bed)
    {
        if (handler == nullptr)
            return;
        if (bed != nullptr)
            umockdev_testbed_detach_ioctl(bed, devNode.c_str(), nullptr);
        g_signal_handler_disconnect(handler, signalId);
        g_object_unref(handler);
        handler = nullptr;
    }

    // A cart can go in two ways: the test unplugs it from the bed, or the simulated cart itself
    // stops being present.
    bool Gone() const { return unplugged || !cart.Present(); }

    static usbdevfs_urb* Urb(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

    // Ends a URB as the kernel would: the result is written into the host's own structure and the
    // URB queued for reaping. The caller must already have taken it out of inFlight, or never have
    // put it there, since the reference it holds moves to done.
    void Finish(UMockdevIoctlData* urbData, int status, int actual)
    {
        usbdevfs_urb* urb = Urb(urbData);
        urb->status = status;
        urb->actual_length = actual;
        done.push_back(urbData);
    }

    // Returns the ioctl's result and errno.
    std::pair<long, int> Submit(UMockdevIoctlData* arg)
    {
        UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urbData == nullptr)
            return {-1, EFAULT};
        usbdevfs_urb* urb = Urb(urbData);
        if (Gone()) {
            umockdev_ioctl_data_unref(urbData);
            return {-1, ENODEV};
        }
        const bool in = urb->endpoint == kCartInEndpoint;
        if (urb->type != USBDEVFS_URB_TYPE_BULK || (!in && urb->endpoint != kCartOutEndpoint) ||
            urb->buffer_length < 0) {
            umockdev_ioctl_data_unref(urbData);
            return {-1, EINVAL};
        }
        ++submitted;
        // URBs that are finished but not reaped still count as outstanding, and the 1 is the URB
        // being submitted: one in flight and one done make 3.
        mostOutstanding = std::max(mostOutstanding, static_cast<int>(inFlight.size() + done.size()) + 1);
        // submitted is already at least 1 here, so a stallUrb of 0 never matches. The index is the
        // direction: false is 0 for OUT, true is 1 for IN.
        if (submitted == options.stallUrb)
            halted[in] = true;
        if (halted[in]) {
            Finish(urbData, -EPIPE, 0);
            return {0, 0};
        }
        // A URB may not overtake an earlier one on its own endpoint, or the cart would see the
        // bytes out of order. OUT and IN do not wait for each other, so a pending read leaves
        // writes free to pass.
        const bool behind = std::any_of(inFlight.begin(), inFlight.end(),
                                        [&](const Pending& p) { return Urb(p.urb)->endpoint == urb->endpoint; });
        if (hold || behind) {
            inFlight.push_back({urbData, false});
            return {0, 0};
        }
        if (!Serve(urbData))
            inFlight.push_back({urbData, true});
        return {0, 0};
    }

    // The cart takes or answers the URB: false when it does not answer, and
    // the URB stays in flight until the host gives up on it.
    bool Serve(UMockdevIoctlData* urbData)
    {
        usbdevfs_urb* urb = Urb(urbData);
        const bool in = urb->endpoint == kCartInEndpoint;
        // A zero-length transfer has no buffer to resolve, so the cart is called with a null
        // pointer and a length of 0.
        std::size_t n = static_cast<std::size_t>(urb->buffer_length);
        UMockdevIoctlData* buffer = nullptr;
        if (n > 0) {
            buffer = umockdev_ioctl_data_resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer), n, nullptr);
            if (buffer == nullptr) {
                Finish(urbData, -EFAULT, 0);
                return true;
            }
        }
        std::uint8_t* bytes = buffer != nullptr ? buffer->data : nullptr;
        // The host's own time bound governs: a transfer the cart does not answer stays in flight.
        TransferResult r = in ? cart.In(bytes, n, Clock::Duration::zero())
                                : cart.Out(bytes, n, Clock::Duration::zero());
        if (buffer != nullptr)
            umockdev_ioctl_data_unref(buffer);  // the URB's data keeps its own reference
        // The count is capped at the host's buffer length: a 64-byte read that the cart answers
        // with 18 bytes reports 18, and no count above 64 could be reported.
        int actual = static_cast<int>(std::min(r.bytes, n));
        // The remaining results map to the URB statuses the kernel uses: EPIPE for a stall,
        // ESHUTDOWN for a device that has gone, EPROTO for other failures. A timeout alone leaves
        // the URB unfinished, and the caller must then keep it in inFlight.
        if (!r.ok && r.error == PortError::Timeout) {
            return false;
        } else if (r.ok) {
            Finish(urbData, 0, actual);
        } else if (r.error == PortError::Stall) {
            Finish(urbData, -EPIPE, actual);
        } else if (r.error == PortError::Disconnected || !cart.Present()) {
            Finish(urbData, -ESHUTDOWN, actual);
        } else {
            Finish(urbData, -EPROTO, actual);
        }
        return true;
    }

    // The first URB waiting on endpoint, with none before it, goes to the cart; and so on.
    void ServeWaiting(unsigned char endpoint)
    {
        if (hold)
            return;
        for (auto it = inFlight.begin(); it != inFlight.end();) {
            if (Urb(it->urb)->endpoint != endpoint) {
                ++it;
                continue;
            }
            if (it->seen)
                return;
            UMockdevIoctlData* urbData = it->urb;
            if (!Serve(urbData)) {
                it->seen = true;
                return;
            }
            // erase returns the next element, so the loop goes on from there without an increment
            // of its own.
            it = inFlight.erase(it);
        }
    }

    std::pair<long, int> Reap(UMockdevIoctlData* arg)
    {
        // Finished URBs are handed out before the cart's absence is reported, so the host still
        // collects the transfers an unplug ended. Only an empty queue gives ENODEV, or EAGAIN
        // while the cart is there.
        if (done.empty())
            return {-1, Gone() ? ENODEV : EAGAIN};
        UMockdevIoctlData* urbData = done.front();
        done.pop_front();
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (slot == nullptr) {
            umockdev_ioctl_data_unref(urbData);
            return {-1, EFAULT};
        }
        // Gives the host the address of its own URB, by which it recognises the transfer that has
        // ended.
        umockdev_ioctl_data_set_ptr(slot, 0, urbData);
        umockdev_ioctl_data_unref(slot);
        umockdev_ioctl_data_unref(urbData);
        return {0, 0};
    }

    std::pair<long, int> Discard(UMockdevIoctlData* arg)
    {
        // For this request the argument is the URB's address itself, so it is read from arg's
        // bytes and not resolved as a pointer to something else. It is compared with the address
        // each URB had in the client.
        gulong address = 0;
        std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
            if (it->urb->client_addr != address)
                continue;
            UMockdevIoctlData* urbData = it->urb;
            inFlight.erase(it);
            ++discarded;
            // A discarded URB still has to be reaped, with ENOENT as its status. If it is no
            // longer in flight the request fails with EINVAL, and the host finds the URB's real
            // result by reaping.
            Finish(urbData, -ENOENT, 0);
            ServeWaiting(Urb(urbData)->endpoint);
            return {0, 0};
        }
        return {-1, EINVAL};
    }

    // Runs with the mutex held and returns the ioctl's result and errno. Data resolved from arg is
    // released again in each case, apart from the URBs that Submit keeps.
    std::pair<long, int> Answer(unsigned long request, UMockdevIoctlData* arg)
    {
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
            if (caps == nullptr)
                return {-1, EFAULT};
            // The flag for reaping after a disconnect matches Reap, which hands out finished URBs
            // even when the cart has gone.
            std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_data_unref(caps);
            return {0, 0};
        }
        case USBDEVFS_SUBMITURB: return Submit(arg);
        case USBDEVFS_REAPURB:  // never block on umockdev's thread: answer like the non-blocking form
        case USBDEVFS_REAPURBNDELAY: return Reap(arg);
        case USBDEVFS_DISCARDURB: return Discard(arg);
        case USBDEVFS_CLAIMINTERFACE:
            if (Gone())
                return {-1, ENODEV};
            // The kernel refuses a claim while another driver has the interface.
            if (claimedElsewhere || driverBound)
                return {-1, EBUSY};
            claimed = true;
            return {0, 0};
        case USBDEVFS_DISCONNECT_CLAIM: {
            if (Gone())
                return {-1, ENODEV};
            if (claimedElsewhere)
                return {-1, EBUSY};
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
            if (d == nullptr)
                return {-1, EFAULT};
            usbdevfs_disconnect_claim request{};
            std::memcpy(&request, d->data, sizeof request);
            umockdev_ioctl_data_unref(d);
            if (request.interface != 0)
                return {-1, EINVAL};
            // Detaching and claiming happen in one request, so no driver can bind between the two.
            // A detach is counted only if a driver was bound.
            if (driverBound) {
                driverBound = false;
                ++detaches;
            }
            claimed = true;
            return {0, 0};
        }
        case USBDEVFS_RELEASEINTERFACE:
            // A device that has gone holds no claim either.
            claimed = false;
            return Gone() ? std::pair<long, int>{-1, ENODEV} : std::pair<long, int>{0, 0};
        case USBDEVFS_GETDRIVER: {
            if (Gone())
                return {-1, ENODEV};
            // ENODATA is how usbfs says that no driver is bound to the interface.
            if (!driverBound)
                return {-1, ENODATA};
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
            if (d == nullptr)
                return {-1, EFAULT};
            auto* driver = reinterpret_cast<usbdevfs_getdriver*>(d->data);
            std::snprintf(driver->driver, sizeof driver->driver, "%s", kKernelDriverName);
            umockdev_ioctl_data_unref(d);
            return {0, 0};
        }
        case USBDEVFS_IOCTL: {
            if (Gone())
                return {-1, ENODEV};
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
            if (d == nullptr)
                return {-1, EFAULT};
            // This request wraps another one: the code inside says whether to detach or to
            // re-probe the kernel driver. The structure is copied out so that its data can be
            // released before the branches return.
            usbdevfs_ioctl command{};
            std::memcpy(&command, d->data, sizeof command);
            umockdev_ioctl_data_unref(d);
            if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                if (!driverBound)
                    return {-1, ENODATA};
                driverBound = false;
                ++detaches;
                return {0, 0};
            }
            if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                // Probing binds the driver again, if the device has one and nobody claimed the interface.
                if (!options.kernelDriver || claimed)
                    return {-1, ENODATA};
                // A connect while the driver is already bound succeeds but does not count as a
                // reattachment.
                if (!driverBound)
                    ++reattaches;
                driverBound = true;
                return {0, 0};
            }
            return {-1, ENOTTY};
        }
        case USBDEVFS_CLEAR_HALT: {
            if (Gone())
                return {-1, ENODEV};
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
            if (d == nullptr)
                return {-1, EFAULT};
            unsigned int endpoint = 0;
            std::memcpy(&endpoint, d->data, sizeof endpoint);
            umockdev_ioctl_data_unref(d);
            halted[endpoint == kCartInEndpoint] = false;
            ++haltsCleared;
            return {0, 0};
        }
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            return Gone() ? std::pair<long, int>{-1, ENODEV} : std::pair<long, int>{0, 0};
        default: return {-1, ENOTTY};
        }
    }

    // The lock covers only the work on the state and is released before the client gets its
    // answer. TRUE tells umockdev that the request has been handled here.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* state = static_cast<State*>(self);
        unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::pair<long, int> result;
        {
            std::lock_guard lock(state->mutex);
            result = state->Answer(request, arg);
        }
        umockdev_ioctl_client_complete(client, result.first, result.second);
        return TRUE;
    }

    void DropUrbs()
    {
        for (auto& p : inFlight)
            umockdev_ioctl_data_unref(p.urb);
        for (auto* d : done)
            umockdev_ioctl_data_unref(d);
        inFlight.clear();
        done.clear();
    }
};

UmockdevBed::UmockdevBed(sim::SimCart& cart, BedOptions options)
    : state_(std::make_unique<State>(cart, options, 2))
{
    // The further carts get their State even when the bed cannot be set up, so a cart number still
    // leads to the right entry. Entry 0 gets port 3 and device number 3, hence node 003 and
    // instance 1-3; options are shared, but the kernel driver stays with the first cart.
    State& s = *state_;
    for (std::size_t i = 0; i < options.moreCarts.size(); ++i) {
        BedOptions more = options;
        more.port = 3 + static_cast<int>(i);
        more.kernelDriver = false;
        more.stallUrb = options.moreCarts[i].stallUrb;
        more.moreCarts.clear();
        more_.push_back(std::make_unique<State>(*options.moreCarts[i].cart, more, more.port));
    }
    if (!PreloadActive()) {
        s.error = "the umockdev preload library is not loaded (call EnsureUmockdevPreload first)";
        return;
    }
    s.testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(s.testbed);
    s.rootDir = root;
    g_free(root);

    std::vector<State*> devices = {&s};
    for (const auto& more : more_)
        devices.push_back(more.get());
    // A failure here leaves the bed without devices, and the first State carries the error,
    // because Ok and Error look only there.
    for (State* device : devices) {
        if (!device->AttachHandler(s.testbed)) {
            s.error = device->error;
            return;
        }
    }
    const std::string hub = "/devices/pci0000:00/0000:00:14.0/usb1";
    // One call for every device: adding them piecemeal races with libusb's hotplug thread.
    // An absent cart is not on the bus at all: only its hub is.
    std::string records = DeviceRecord(hub, 1, kRootHubDescriptors);
    for (State* device : devices) {
        device->cartSysPath = hub + "/1-" + std::to_string(device->options.port);
        if (device->cart.Present())
            records += "\n" + DeviceRecord(device->cartSysPath, device->devnum, CartDescriptors(device->options));
        // The records name devices without /sys, while the calls in Unplug take the full path, so
        // the prefix is added once the record is written.
        std::string full = "/sys";
        full += device->cartSysPath;
        device->cartSysPath = std::move(full);
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(s.testbed, records.c_str(), &error)) {
        s.error = std::string("adding the devices: ") + (error ? error->message : "?");
        g_clear_error(&error);
        return;
    }
}

// Handlers are detached first, so that no request adds a URB while the lists are emptied. The test
// bed is released last, since detaching still needs it.
UmockdevBed::~UmockdevBed()
{
    State& s = *state_;
    std::vector<State*> devices = {&s};
    for (const auto& more : more_)
        devices.push_back(more.get());
    for (State* device : devices) {
        device->DetachHandler(s.testbed);
        std::lock_guard lock(device->mutex);
        device->DropUrbs();
    }
    if (s.testbed != nullptr)
        g_object_unref(s.testbed);
}

// Numbers outside the list, negative ones included, fall back to the first cart. With one further
// cart, 1 gives more_[0] and 2 gives the first cart again.
UmockdevBed::State& UmockdevBed::At(int cart) const
{
    return cart >= 1 && static_cast<std::size_t>(cart) <= more_.size() ? *more_[static_cast<std::size_t>(cart) - 1]
                                                                        : *state_;
}

bool UmockdevBed::Ok() const
{
    return state_->error.empty();
}

const std::string& UmockdevBed::Error() const
{
    return state_->error;
}

std::string UmockdevBed::DevNode(int cart) const
{
    return At(cart).devNode;
}

std::string UmockdevBed::DevNodeFile() const
{
    return state_->rootDir + state_->devNode;
}

std::string UmockdevBed::RootDir() const
{
    return state_->rootDir;
}

// Affects the first cart only. Clearing the hold does not itself serve the URBs that wait: they
// move on when one on their endpoint is discarded.
void UmockdevBed::HoldTransfers(bool hold)
{
    std::lock_guard lock(state_->mutex);
    state_->hold = hold;
}

// Affects the first cart only, and a second call does nothing. URBs in flight are finished before
// the removal is announced, so the host can reap them. The mutex is released by then, which leaves
// the handler free to answer requests that the event sets off.
void UmockdevBed::Unplug()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.unplugged)
            return;
        s.unplugged = true;
        for (auto& p : s.inFlight)
            s.Finish(p.urb, -ESHUTDOWN, 0);
        s.inFlight.clear();
    }
    if (s.testbed != nullptr && !s.cartSysPath.empty()) {
        // The event goes out while the device is still in sysfs, as it is looked up there by its
        // path.
        umockdev_testbed_uevent(s.testbed, s.cartSysPath.c_str(), "remove");
        umockdev_testbed_remove_device(s.testbed, s.cartSysPath.c_str());
    }
}

void UmockdevBed::ClaimedElsewhere(bool held)
{
    std::lock_guard lock(state_->mutex);
    state_->claimedElsewhere = held;
}

// Built from the options alone, so it is the same whether or not the cart is present. The defaults
// give vid_03eb, pid_0004 and 1-2 for the first cart.
std::string UmockdevBed::CartInterfacePath(int cart) const
{
    const BedOptions& o = At(cart).options;
    return "\\\\?\\usb#vid_" + Hex4(o.vendor) + "&pid_" + Hex4(o.product) + "#1-" + std::to_string(o.port) +
           "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

int UmockdevBed::InFlight() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->inFlight.size());
}

std::uint64_t UmockdevBed::Discarded() const
{
    std::lock_guard lock(state_->mutex);
    return state_->discarded;
}

int UmockdevBed::MostOutstanding() const
{
    std::lock_guard lock(state_->mutex);
    return state_->mostOutstanding;
}

int UmockdevBed::HaltsCleared(int cart) const
{
    const State& s = At(cart);
    std::lock_guard lock(s.mutex);
    return s.haltsCleared;
}

// Reads where each descriptor in /proc/self/fd leads. The bed's file is made canonical first,
// since those links hold resolved paths; the plain /dev name is accepted as well. A descriptor
// whose link cannot be read is skipped.
int UmockdevBed::OpenNodeHandles() const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path node = fs::weakly_canonical(DevNodeFile(), ec);
    int handles = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && (target == node || target == fs::path(DevNode())))
            ++handles;
    }
    return handles;
}

bool UmockdevBed::InterfaceClaimed() const
{
    std::lock_guard lock(state_->mutex);
    return state_->claimed;
}

bool UmockdevBed::KernelDriverBound() const
{
    std::lock_guard lock(state_->mutex);
    return state_->driverBound;
}

int UmockdevBed::KernelDriverDetaches() const
{
    std::lock_guard lock(state_->mutex);
    return state_->detaches;
}

int UmockdevBed::KernelDriverReattaches() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reattaches;
}

std::mutex& UmockdevBed::Mutex(int cart)
{
    return At(cart).mutex;
}

sim::SimCart& UmockdevBed::Cart(int cart)
{
    return At(cart).cart;
}

// A line counts only if a second space follows the number, that is, if something comes after the
// count: "OUT 2 ab cd" is kept and "IN 0" is not. A trace that cannot be opened gives an empty
// list.
std::vector<std::string> MovedTraceLines(const std::filesystem::path& trace)
{
    std::vector<std::string> moved;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("OUT ", 0) == 0 || line.rfind("IN ", 0) == 0) &&
            line.find(' ', line.find(' ') + 1) != std::string::npos)
            moved.push_back(line);
    return moved;
}

}  // namespace zr::usbbed
