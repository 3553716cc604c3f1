#include "usb/pipe_cart.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "link/interface_path.h"

namespace zr::pipebed {

namespace {

// The most one read takes, 65536 bytes. A longer message ends the read with ERROR_MORE_DATA, and
// the next read goes on with the rest.
constexpr DWORD kBufferSize = 1 << 16;

// One instance of a named pipe, with its overlapped record for connect and read.
struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED record{};
    bool connected = false;
    bool held = false;  // no read is waiting: the host's writes stay pending
    std::array<std::uint8_t, kBufferSize> buffer{};

    // A manual-reset event stays set until Arm clears it, so a finished operation is not lost if
    // Serve handles another event first.
    Instance() { event = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Instance()
    {
        Drop();
        CloseHandle(event);
    }
    // Windows writes into record and buffer while an operation is pending, so an instance must
    // keep its address. Moving the unique_ptr between slots leaves it where it is.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool Open(const std::string& name)
    {
        // Unlimited instances let the next one listen while another of the same name is still
        // serving. The two sizes are the outgoing and the incoming buffer: answers are buffered,
        // the host's writes are not.
        pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                kBufferSize, 0, 0, nullptr);
        return pipe != INVALID_HANDLE_VALUE;
    }
    // Starts waiting for a client; the event is set once one has opened the pipe.
    void Listen()
    {
        Arm();
        // A client may open the pipe between its creation and this call. The connect then fails
        // with ERROR_PIPE_CONNECTED and signals nothing, so the event is set by hand.
        if (!ConnectNamedPipe(pipe, &record) && GetLastError() == ERROR_PIPE_CONNECTED)
            SetEvent(event);
    }
    // Starts a read of the next message; the event is set when it is there or the client is gone.
    void StartRead()
    {
        Arm();
        ReadFile(pipe, buffer.data(), kBufferSize, nullptr, &record);
    }
    // Overwrites the record, so it may run only when no operation on this instance is pending.
    void Arm()
    {
        record = OVERLAPPED{};
        record.hEvent = event;
        ResetEvent(event);
    }
    void Drop()
    {
        if (pipe == INVALID_HANDLE_VALUE)
            return;
        CancelIoEx(pipe, nullptr);
        DWORD ignored = 0;
        // Waits for the cancelled operation to end, because until then Windows may still write to
        // the record and the buffer that are about to be freed.
        GetOverlappedResult(pipe, &record, &ignored, TRUE);
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        pipe = INVALID_HANDLE_VALUE;
        connected = false;
    }
};

std::string UniqueBase()
{
    // The process id keeps test processes apart and the counter keeps objects in one process
    // apart: in process 4242 the first base has zrcart-test-4242-0 and the second
    // zrcart-test-4242-1.
    static std::atomic<unsigned> counter{0};
    return "\\\\.\\pipe\\zrcart-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1)) + "\\usb#vid_03eb&pid_0004#pipe-1#" +
           std::string(kUsbDeviceInterfaceClass);
}

}  // namespace

struct PipeCart::Impl {
    sim::SimCart& cart;
    PipeCartOptions options;
    // Counts across reopened pipes and is touched by the server thread only.
    std::uint64_t messages = 0;  // the host's messages on "\PIPE01" so far
    mutable std::mutex lock;
    std::string base = UniqueBase();
    std::string error;
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // For each pipe (0: "\PIPE00", 1: "\PIPE01"): the instance waiting for a
    // client, and the one serving the host.
    std::array<std::unique_ptr<Instance>, 2> listening;
    std::array<std::unique_ptr<Instance>, 2> active;
    bool gone = false;
    std::thread server;

    Impl(sim::SimCart& c, PipeCartOptions o) : cart(c), options(o) {}

    static std::string_view Suffix(int which) { return which == 0 ? kPipeInSuffix : kPipeOutSuffix; }

    bool StartListening(int which)
    {
        auto instance = std::make_unique<Instance>();
        if (!instance->Open(base + std::string(Suffix(which))))
            return false;
        instance->Listen();
        listening[which] = std::move(instance);
        return true;
    }

    void Connected(int which)
    {
        // Empties the slot, so that StartListening can put a successor there.
        std::unique_ptr<Instance> instance = std::move(listening[which]);
        DWORD ignored = 0;
        const bool ok = GetOverlappedResult(instance->pipe, &instance->record, &ignored, FALSE) ||
                        GetLastError() == ERROR_PIPE_CONNECTED;
        // The successor listens before this client is served, so a host that closes and reopens
        // the pipe finds an instance waiting.
        StartListening(which);
        if (!ok)
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The host closes a pipe before it opens it again; an old client
            // that has not been seen to go is gone now.
            if (active[which])
                cart.ClosePipe(Suffix(which));
            active[which].reset();
            if (!cart.OpenPipe(Suffix(which)))
                return;  // the instance closes: the host's handle fails at once
        }
        instance->connected = true;
        instance->StartRead();
        active[which] = std::move(instance);
    }

    // Called when a read failed, as it does once the client has closed its end. The instance that
    // waits for a reopen was already set up by Connected.
    void Closed(int which)
    {
        std::lock_guard<std::mutex> guard(lock);
        cart.ClosePipe(Suffix(which));
        active[which].reset();
    }

    void Received(const std::uint8_t* data, std::size_t n)
    {
        std::array<std::uint8_t, BlockSize> answer{};
        std::size_t answered = 0;
        bool answers = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The host's own port bounds its transfers; the cart need not wait here.
            cart.Out(data, n, Clock::Duration::zero());
            // Only a message of a single byte is looked up as a command; anything longer is just
            // passed to the cart.
            const auto info = n == 1 ? FindCommand(data[0]) : std::nullopt;
            if (info && info->direction == PayloadDirection::FromCart && cart.Present()) {
                // The answer buffer holds BlockSize bytes, so a command's payload must not be
                // larger.
                const auto r = cart.In(answer.data(), info->payload, Clock::Duration::zero());
                answers = r.ok;
                answered = r.bytes;
            }
            // Asked after the transfers, since one of them may have made the cart go away.
            gone = !cart.Present();
        }
        if (gone) {
            // Unplug takes the lock itself and the mutex is not recursive, so the block above has
            // to end first.
            Unplug();
            return;
        }
        // With no client on "\PIPE00" the answer is dropped. The write runs outside the lock, so a
        // slow host does not block WithCart.
        if (answers && active[0]) {
            OVERLAPPED record{};
            // The instance's own record and event are in use by its pending read, so the write
            // needs a separate pair.
            record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            DWORD written = 0;
            if (!WriteFile(active[0]->pipe, answer.data(), static_cast<DWORD>(answered), nullptr, &record) &&
                GetLastError() == ERROR_IO_PENDING)
                GetOverlappedResult(active[0]->pipe, &record, &written, TRUE);
            CloseHandle(record.hEvent);
        }
    }

    // A cart that has gone away: every pipe closes and none is served again.
    void Unplug()
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int which = 0; which < 2; ++which) {
            if (active[which])
                cart.ClosePipe(Suffix(which));
            active[which].reset();
            // Once all slots are empty, Serve waits on the stop event alone.
            listening[which].reset();
        }
    }

    void Serve()
    {
        for (;;) {
            // Built anew each round because the slots change: at most stop, two listening and two
            // active instances.
            std::array<HANDLE, 5> events{};
            std::array<int, 5> what{};  // 0..1 a pipe's client connected, 2..3 a pipe's read ended, 4 stop
            DWORD count = 0;
            // Stop goes first because the wait reports the lowest signalled index, so it wins over
            // waiting traffic.
            events[count] = stop;
            what[count++] = 4;
            for (int which = 0; which < 2; ++which) {
                if (listening[which]) {
                    events[count] = listening[which]->event;
                    what[count++] = which;
                }
                // A held instance's event is still set from its last read; waiting on it would
                // wake the loop again and again.
                if (active[which] && !active[which]->held) {
                    events[count] = active[which]->event;
                    what[count++] = 2 + which;
                }
            }
            const DWORD woke = WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
            if (woke >= WAIT_OBJECT_0 + count)
                return;
            // With both pipes listening and only "\PIPE01" active, what is {4, 0, 1, 3}: index 3
            // gives event 3, the read of pipe 1.
            const int event = what[woke - WAIT_OBJECT_0];
            if (event == 4)
                return;
            if (event < 2) {
                Connected(event);
                continue;
            }
            const int which = event - 2;
            Instance& instance = *active[which];
            DWORD n = 0;
            if (!GetOverlappedResult(instance.pipe, &instance.record, &n, FALSE) && GetLastError() != ERROR_MORE_DATA) {
                Closed(which);
                continue;
            }
            // Nothing is meant to arrive on "\PIPE00"; its read only tells when the host closes it.
            if (which == 1) {
                // The message is copied out because StartRead reuses the instance's buffer before
                // Received runs.
                std::array<std::uint8_t, kBufferSize> message;
                std::copy_n(instance.buffer.begin(), n, message.begin());
                // The count is at least 1 here, so a holdAfter of 0 never matches.
                if (++messages == options.holdAfter)
                    instance.held = true;
                else
                    instance.StartRead();
                // Received may call Unplug, which destroys the instance, so the reference must not
                // be used after this.
                Received(message.data(), n);
            } else {
                instance.StartRead();
            }
        }
    }
};

// A limit of one instance, already taken by the holder's handle, makes any further open of the
// pipe fail. The client end can connect without a ConnectNamedPipe call, so no thread is needed.
HeldPipes::HeldPipes() : path_(UniqueBase())
{
    ok_ = true;
    for (int which = 0; which < 2; ++which) {
        const std::string name = path_ + std::string(which == 0 ? kPipeInSuffix : kPipeOutSuffix);
        const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT, 1, kBufferSize,
                                               kBufferSize, 0, nullptr);
        const HANDLE holder = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                          nullptr);
        handles_[which] = server;
        handles_[2 + which] = holder;
        ok_ = ok_ && server != INVALID_HANDLE_VALUE && holder != INVALID_HANDLE_VALUE;
    }
}

HeldPipes::~HeldPipes()
{
    for (void* handle : handles_)
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

PipeCart::PipeCart(sim::SimCart& cart, PipeCartOptions options) : impl_(std::make_unique<Impl>(cart, options))
{
    Impl& s = *impl_;
    bool present = false;
    WithCart([&](sim::SimCart& c) { present = c.Present(); });
    // An absent cart gets no pipes, and that is not an error.
    if (present && !(s.StartListening(0) && s.StartListening(1)))
        s.error = "cannot create the named pipes under " + s.base;
    // Started even after an error, so that the destructor can always join it.
    s.server = std::thread([&s] { s.Serve(); });
}

PipeCart::~PipeCart()
{
    // The order matters: the thread must have ended before its slots are emptied and before the
    // event it waits on is closed.
    SetEvent(impl_->stop);
    impl_->server.join();
    impl_->Unplug();
    CloseHandle(impl_->stop);
}

bool PipeCart::Ok() const
{
    // The error is written only before the constructor returns, so it is read without the lock.
    return impl_->error.empty();
}

std::string PipeCart::Error() const
{
    return impl_->error;
}

std::string PipeCart::InterfacePath() const
{
    return impl_->base;
}

std::vector<std::string> PipeCart::Listed() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (!impl_->cart.Present())
        return {};
    return {impl_->base};
}

void PipeCart::WithCart(const std::function<void(sim::SimCart&)>& f) const
{
    // f must not call WithCart or Listed on the same object: they take this lock again and would
    // deadlock.
    std::lock_guard<std::mutex> guard(impl_->lock);
    f(impl_->cart);
}

}  // namespace zr::pipebed
