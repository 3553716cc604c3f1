#include "usb/libusb_port.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "link/interface_path.h"
#include "usb/libusb_devices.h"
#include "usb/libusb_diagnosis.h"
#include "usb/system_port.h"

namespace zr {

namespace {

using libusb::ErrorFromLibusb;
using libusb::kCartInterface;

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

struct LibusbPort::Impl {
    // One opened USB device, shared by its pipes. users counts those pipes; Release closes the
    // handle and destroys this record when the count reaches 0.
    struct Device {
        libusb_device* dev = nullptr;  // referenced while open
        libusb_device_handle* handle = nullptr;
        int users = 0;
    };
    struct Pipe {
        PipeHandle id = kInvalidPipe;
        // Points into devices, which owns the record; it stays valid because users counts this
        // pipe.
        Device* device = nullptr;
        unsigned char endpoint = 0;
        bool in = false;
        // Made with the pipe and used for every transfer on it, so that a
        // transfer allocates nothing of the port's own; never in flight
        // outside Transfer and Queued.
        libusb_transfer* transfer = nullptr;
        // An OUT pipe's second one, for a write queued behind another on it.
        libusb_transfer* queued = nullptr;
    };

    libusb_context* ctx = nullptr;
    // Kept from the last attempt, so that Open and Diagnose can say why libusb did not start.
    int initResult = LIBUSB_SUCCESS;
    unsigned int timeoutMs = static_cast<unsigned int>(kDefaultTransferTimeout.count());

    // Held by pointer so that a Device keeps its address when the vector grows; each Pipe stores
    // that address.
    std::vector<std::unique_ptr<Device>> devices;
    // Held by value: a Pipe* from FindPipe is good only until a pipe is added or removed.
    std::vector<Pipe> pipes;
    PipeHandle nextHandle = 1;

    // The last failure: static texts only, so that a failed transfer allocates nothing.
    PortError lastOpenError = PortError::None;
    // These three describe the last failure, not the last call: a transfer that succeeds leaves
    // them as they are.
    PortError lastError = PortError::None;
    const char* lastWhat = "";
    int lastCode = LIBUSB_SUCCESS;

    // Keeps the pointer and not a copy, so what must be a string literal or live as long as the
    // port.
    void Fail(PortError error, const char* what, int code = LIBUSB_SUCCESS)
    {
        lastError = error;
        lastWhat = what;
        lastCode = code;
    }

    // Records the failure for both error calls and returns the invalid handle, so that Open can
    // leave in one statement.
    PipeHandle FailOpen(PortError error, const char* what, int code = LIBUSB_SUCCESS)
    {
        lastOpenError = error;
        Fail(error, what, code);
        return kInvalidPipe;
    }

    // libusb may fail to start (no USB in a container, no hotplug monitor): try again on the next use.
    bool EnsureContext()
    {
        if (ctx != nullptr)
            return true;
        initResult = libusb_init(&ctx);
        if (initResult != LIBUSB_SUCCESS)
            ctx = nullptr;
        return ctx != nullptr;
    }

    Pipe* FindPipe(PipeHandle id)
    {
        for (auto& p : pipes)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // Drops one pipe's share of the device. The last one out gives back the interface while the
    // handle is still open, then closes the handle, drops the reference taken in Open and erases
    // the record, after which device dangles.
    void Release(Device* device)
    {
        if (--device->users > 0)
            return;
        // With auto-detach on, releasing also gives the interface back to its kernel driver.
        libusb_release_interface(device->handle, kCartInterface);
        libusb_close(device->handle);
        libusb_unref_device(device->dev);
        std::erase_if(devices, [device](const auto& d) { return d.get() == device; });
    }

    // The open device behind found, which it takes the reference of: the one
    // a pipe of ours holds already, or newly opened with interface 0 claimed.
    // nullptr when it does not open (the failure is recorded).
    Device* DeviceFor(libusb_device* found)
    {
        for (auto& d : devices)
            if (d->dev == found) {
                libusb_unref_device(found);
                return d.get();
            }
        libusb_device_handle* handle = nullptr;
        int rc = libusb_open(found, &handle);
        if (rc != LIBUSB_SUCCESS) {
            libusb_unref_device(found);
            FailOpen(ErrorFromLibusb(rc), "opening the USB device", rc);
            return nullptr;
        }
        // Not every platform can detach a kernel driver; claiming then says whether it matters.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        rc = libusb_claim_interface(handle, kCartInterface);
        if (rc != LIBUSB_SUCCESS) {
            libusb_close(handle);
            libusb_unref_device(found);
            FailOpen(ErrorFromLibusb(rc), "claiming interface 0", rc);
            return nullptr;
        }
        auto owned = std::make_unique<Device>();
        owned->dev = found;
        owned->handle = handle;
        devices.push_back(std::move(owned));
        return devices.back().get();
    }

    // The endpoint behind pipe number index (0 or 1) of interface 0, if it is
    // a bulk endpoint of the wanted direction.
    int EndpointFor(libusb_device* dev, int index, bool in)
    {
        libusb_config_descriptor* config = nullptr;
        // A device that has not been configured has no active descriptor; the first configuration
        // is read in its place.
        int rc = libusb_get_active_config_descriptor(dev, &config);
        if (rc != LIBUSB_SUCCESS)
            rc = libusb_get_config_descriptor(dev, 0, &config);
        if (rc != LIBUSB_SUCCESS) {
            Fail(ErrorFromLibusb(rc), "reading the configuration descriptor", rc);
            return -1;
        }
        const libusb_interface_descriptor* alt = nullptr;
        for (int i = 0; i < config->bNumInterfaces && alt == nullptr; ++i)
            for (int a = 0; a < config->interface[i].num_altsetting && alt == nullptr; ++a) {
                // The interface is picked by the number in its descriptor, not by its place in the
                // array, and in its alternate setting 0.
                const libusb_interface_descriptor& d = config->interface[i].altsetting[a];
                if (d.bInterfaceNumber == kCartInterface && d.bAlternateSetting == 0)
                    alt = &d;
            }
        int endpoint = -1;
        if (alt != nullptr && index < alt->bNumEndpoints) {
            // Open passes index 0 for the IN pipe and 1 for the OUT pipe, so the endpoints' order
            // in the descriptor matters. The type and direction are then checked: an address such
            // as 0x81 has the direction bit set and is IN, 0x02 is OUT.
            const libusb_endpoint_descriptor& ep = alt->endpoint[index];
            bool bulk = (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
            bool isIn = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            if (bulk && isIn == in)
                endpoint = ep.bEndpointAddress;
        }
        // alt points into config, so the address has to be copied out before this.
        libusb_free_config_descriptor(config);
        if (endpoint < 0)
            Fail(PortError::NotFound, in ? "interface 0 has no bulk IN endpoint first"
                                         : "interface 0 has no bulk OUT endpoint second");
        return endpoint;
    }

    // Called by libusb from within the event handling that Wait runs. It sets the int that Submit
    // attached, which ends the loop there.
    static void LIBUSB_CALL TransferDone(libusb_transfer* transfer)
    {
        *static_cast<int*>(transfer->user_data) = 1;
    }

    // The pipe behind id if a transfer in this direction may go on it; else
    // the failed result, as the transfer's own.
    Pipe* UsablePipe(PipeHandle id, std::size_t n, bool in, TransferResult& refused)
    {
        // Refuses an unknown handle, the wrong direction, or a length that does not fit the int
        // libusb counts in. The direction check also guarantees that the first pipe of Queued is
        // an OUT pipe.
        Pipe* pipe = FindPipe(id);
        const char* why = nullptr;
        if (pipe == nullptr)
            why = "transfer on a pipe that is not open";
        else if (pipe->in != in)
            why = in ? "read from the host-to-cart pipe" : "write to the cart-to-host pipe";
        else if (n > static_cast<std::size_t>(INT_MAX))
            why = "transfer too long";
        if (why == nullptr)
            return pipe;
        Fail(PortError::Other, why);
        refused = {false, 0, PortError::Other};
        return nullptr;
    }

    // Starts t without waiting and returns libusb's code. Both data and done must stay alive until
    // the transfer completes, since libusb keeps their addresses; on a failed submission the
    // callback does not run, so the caller must not wait.
    int Submit(libusb_transfer* t, const Pipe& pipe, unsigned char* data, std::size_t n, int& done)
    {
        // Cleared before submitting, because the flag may be left at 1 by nothing but the callback
        // of this transfer.
        done = 0;
        libusb_fill_bulk_transfer(t, pipe.device->handle, pipe.endpoint, data, static_cast<int>(n),
                                  &Impl::TransferDone, &done, timeoutMs);
        return libusb_submit_transfer(t);
    }

    // Waits until t has completed: libusb ends it at the time bound. A wait
    // that fails takes the transfer back and still waits for it, since
    // libusb owns the buffer until it completes.
    void Wait(libusb_transfer* t, int& done)
    {
        while (!done) {
            // Handles whatever events are pending, so it may return while t is still under way;
            // hence the loop. It is given done so that it does not block on a transfer that has
            // completed already.
            const int rc = libusb_handle_events_completed(ctx, &done);
            if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED)
                libusb_cancel_transfer(t);
        }
    }

    // A completed transfer's result as the libusb error code the synchronous call would return.
    static int Outcome(const libusb_transfer* t)
    {
        switch (t->status) {
        case LIBUSB_TRANSFER_COMPLETED: return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
        // Covers a plain transfer error and a cancelled transfer alike.
        default: return LIBUSB_ERROR_IO;
        }
    }

    // Meaningful for failed transfers too: one that timed out may have moved part of its bytes.
    static std::size_t Moved(const libusb_transfer* t)
    {
        return t->actual_length > 0 ? static_cast<std::size_t>(t->actual_length) : 0;
    }

    // The result of a transfer on pipe that ended with rc: a failure is
    // recorded, and a stalled endpoint, which stays halted until cleared, is
    // cleared so that the next command can go through.
    TransferResult Result(const Pipe& pipe, int rc, std::size_t bytes)
    {
        // A transfer shorter than asked for is a success as well; the caller learns of it from
        // bytes.
        if (rc == LIBUSB_SUCCESS)
            return {true, bytes, PortError::None};
        PortError error = ErrorFromLibusb(rc);
        Fail(error, pipe.in ? "bulk IN transfer" : "bulk OUT transfer", rc);
        if (rc == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(pipe.device->handle, pipe.endpoint);
        // The bytes moved before the failure are reported along with it.
        return {false, bytes, error};
    }

    // One bulk transfer on the pipe's own transfer, submitted and waited for here.
    TransferResult Transfer(PipeHandle id, unsigned char* data, std::size_t n, bool in)
    {
        TransferResult refused;
        Pipe* pipe = UsablePipe(id, n, in, refused);
        if (pipe == nullptr)
            return refused;
        int done = 0;
        // A submission that fails has moved nothing and will not call back, so it goes straight to
        // Result without a wait.
        const int submitted = Submit(pipe->transfer, *pipe, data, n, done);
        if (submitted != LIBUSB_SUCCESS)
            return Result(*pipe, submitted, 0);
        Wait(pipe->transfer, done);
        return Result(*pipe, Outcome(pipe->transfer), Moved(pipe->transfer));
    }

    // A write on the OUT pipe out and a second transfer (on the same pipe, or
    // a read on in), both submitted before the first completes. When the
    // first fails, the second, which was only meant to follow a first that
    // went through, is taken back; if it never reached the cart it is then
    // carried out on its own, as it would have been after the first in turn
    // (after the halt is cleared, say). So the link sees what the two calls
    // in turn give, and no byte goes twice.
    QueuedResults Queued(PipeHandle out, unsigned char* first, std::size_t firstSize, PipeHandle secondId,
                         bool secondIn, unsigned char* second, std::size_t secondSize)
    {
        TransferResult refused;
        Pipe* a = UsablePipe(out, firstSize, false, refused);
        Pipe* b = a != nullptr ? UsablePipe(secondId, secondSize, secondIn, refused) : nullptr;
        // Either pipe was refused, so nothing can be queued. The two go one after the other, which
        // gives each call its own result: a good first write is still carried out when only the
        // second is refused.
        if (a == nullptr || b == nullptr) {
            const TransferResult r = Transfer(out, first, firstSize, false);
            return {r, Transfer(secondId, second, secondSize, secondIn)};
        }
        libusb_transfer* const ta = a->transfer;
        // A libusb_transfer cannot be submitted again while it is in flight, so two writes on one
        // pipe need the pipe's second one. When b is a, that pipe is an OUT pipe and has it.
        libusb_transfer* const tb = b == a ? a->queued : b->transfer;
        int doneA = 0;
        int doneB = 0;
        const int submittedA = Submit(ta, *a, first, firstSize, doneA);
        if (submittedA != LIBUSB_SUCCESS) {
            const TransferResult r = Result(*a, submittedA, 0);
            return {r, Transfer(secondId, second, secondSize, secondIn)};
        }
        // A failure here is not recorded: the second transfer is tried again by itself below, and
        // that attempt's result is the one reported.
        const bool queuedB = Submit(tb, *b, second, secondSize, doneB) == LIBUSB_SUCCESS;
        Wait(ta, doneA);
        const int rcA = Outcome(ta);
        // The second transfer is settled before Result below may clear the halt. On the same
        // endpoint, a write still queued could otherwise go out once the halt is gone, and then be
        // sent again.
        if (queuedB && rcA != LIBUSB_SUCCESS) {
            libusb_cancel_transfer(tb);  // LIBUSB_ERROR_NOT_FOUND when it has completed already
            Wait(tb, doneB);
        }
        const TransferResult ra = Result(*a, rcA, Moved(ta));
        if (!queuedB)
            return {ra, Transfer(secondId, second, secondSize, secondIn)};
        Wait(tb, doneB);
        // Taking it back may come too late or only half succeed. With 0 bytes moved it is carried
        // out anew; cancelled after 64 of 512 bytes it counts as a short transfer of 64, since
        // sending it again would repeat those 64. If it had completed, or failed by itself part
        // way, its own outcome is reported below.
        if (rcA != LIBUSB_SUCCESS && tb->status != LIBUSB_TRANSFER_COMPLETED) {
            if (Moved(tb) == 0)
                return {ra, Transfer(secondId, second, secondSize, secondIn)};
            // Taken back part way: what did move is all the cart will get of it, as of a short transfer.
            if (tb->status == LIBUSB_TRANSFER_CANCELLED)
                return {ra, {true, Moved(tb), PortError::None}};
        }
        return {ra, Result(*b, Outcome(tb), Moved(tb))};
    }
};

LibusbPort::LibusbPort() : impl_(std::make_unique<Impl>())
{
    // The result is not needed here: a failure stays in initResult and the next use tries again.
    impl_->EnsureContext();
}

LibusbPort::~LibusbPort()
{
    // Closing the pipes also releases their devices, which has to happen before libusb_exit ends
    // the context.
    while (!impl_->pipes.empty())
        Close(impl_->pipes.back().id);
    if (impl_->ctx != nullptr)
        libusb_exit(impl_->ctx);
}

std::vector<std::string> LibusbPort::ListInterfacePaths()
{
    if (!impl_->EnsureContext())
        return {};
    return libusb::ListedInterfacePaths(impl_->ctx);
}

PipeHandle LibusbPort::Open(const std::string& path)
{
    Impl& m = *impl_;
    m.lastOpenError = PortError::None;
    if (!m.EnsureContext())
        return m.FailOpen(ErrorFromLibusb(m.initResult), "libusb could not be started", m.initResult);
    if (path.size() > kMaxPathChars)
        return m.FailOpen(PortError::PathTooLong, "the pipe path is longer than 255 characters");

    const bool in = EndsWith(path, kPipeInSuffix);
    if (!in && !EndsWith(path, kPipeOutSuffix))
        return m.FailOpen(PortError::NotFound, "no such pipe");
    const int index = in ? 0 : 1;
    std::string_view interfacePath = std::string_view(path).substr(0, path.size() - kPipeInSuffix.size());

    int listError = LIBUSB_SUCCESS;
    libusb_device* found = libusb::FindDevice(m.ctx, interfacePath, true, &listError);
    if (listError != LIBUSB_SUCCESS)
        return m.FailOpen(ErrorFromLibusb(listError), "listing the USB devices", listError);
    if (found == nullptr)
        return m.FailOpen(PortError::NotFound, "no such device");

    int endpoint = m.EndpointFor(found, index, in);
    if (endpoint < 0) {
        libusb_unref_device(found);
        m.lastOpenError = m.lastError;
        return kInvalidPipe;
    }

    Impl::Device* device = m.DeviceFor(found);
    if (device == nullptr)
        return kInvalidPipe;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    libusb_transfer* queued = in || transfer == nullptr ? nullptr : libusb_alloc_transfer(0);
    if (transfer == nullptr || (!in && queued == nullptr)) {
        libusb_free_transfer(transfer);
        if (device->users == 0) {
            ++device->users;
            m.Release(device);
        }
        return m.FailOpen(PortError::Other, "allocating a transfer", LIBUSB_ERROR_NO_MEM);
    }
    ++device->users;
    PipeHandle id = m.nextHandle++;
    m.pipes.push_back({id, device, static_cast<unsigned char>(endpoint), in, transfer, queued});
    return id;
}

TransferResult LibusbPort::Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n)
{
    return impl_->Transfer(pipe, dst, n, true);
}

TransferResult LibusbPort::Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n)
{
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    return impl_->Transfer(pipe, const_cast<std::uint8_t*>(src), n, false);
}

QueuedResults LibusbPort::WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                         const std::uint8_t* second, std::size_t secondSize)
{
    // Naming the same pipe twice is what makes Queued use that pipe's second transfer.
    return impl_->Queued(pipe, const_cast<std::uint8_t*>(first), firstSize, pipe, false,
                         const_cast<std::uint8_t*>(second), secondSize);
}

QueuedResults LibusbPort::WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                        std::uint8_t* dst, std::size_t size)
{
    return impl_->Queued(out, const_cast<std::uint8_t*>(first), firstSize, in, true, dst, size);
}

void LibusbPort::Close(PipeHandle pipe)
{
    auto& pipes = impl_->pipes;
    auto it = std::find_if(pipes.begin(), pipes.end(), [pipe](const auto& p) { return p.id == pipe; });
    if (it == pipes.end())
        return;
    Impl::Device* device = it->device;
    // Neither can be in flight here, since Transfer and Queued wait for what they submit. queued
    // is null for an IN pipe, which libusb allows.
    libusb_free_transfer(it->transfer);
    libusb_free_transfer(it->queued);
    // device was copied out above because the iterator ends here; Release goes last, when no pipe
    // in the table counts on this share any more.
    pipes.erase(it);
    impl_->Release(device);
}

PortError LibusbPort::LastOpenError() const
{
    return impl_->lastOpenError;
}

std::string LibusbPort::LastErrorText() const
{
    const Impl& m = *impl_;
    if (m.lastError == PortError::None)
        return {};
    std::string text = m.lastWhat;
    text += ": ";
    text += PortErrorText(m.lastError);
    // Refusals made by the port itself carry no libusb code, and their text ends without the
    // bracket; a failed claim ends in one such as "(LIBUSB_ERROR_BUSY)".
    if (m.lastCode != LIBUSB_SUCCESS) {
        text += " (";
        text += libusb_error_name(m.lastCode);
        text += ')';
    }
    return text;
}

void LibusbPort::SetTimeout(std::chrono::milliseconds timeout)
{
    // libusb reads 0 as "wait for ever": the shortest bound it can keep is 1 ms.
    auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, UINT_MAX);
    // The clamp lets the value fit the cast; 0 and negative times become 1. Submit reads it, so a
    // change counts from the next transfer.
    impl_->timeoutMs = static_cast<unsigned int>(ms);
}

std::vector<DiagnosisLine> LibusbPort::Diagnose(const std::string& cartPath)
{
    Impl& m = *impl_;
    const bool started = m.EnsureContext();
    return libusb::DiagnoseCart(started ? m.ctx : nullptr, m.initResult, cartPath, [&m](libusb_device* dev) {
        return std::any_of(m.devices.begin(), m.devices.end(), [dev](const auto& d) { return d->dev == dev; });
    });
}

// Makes libusb the system's port wherever this file is built in; callers see only UsbPort.
std::unique_ptr<UsbPort> MakeSystemPort()
{
    return std::make_unique<LibusbPort>();
}

}  // namespace zr
