/*
 * Boots one QEMU guest per run, serves it simulated carts over UNIX sockets, and carries out what
 * the guest's scenario asks of those carts through small files in a shared folder. The sockets
 * listen before QEMU is forked; once it has connected to each, the connections pass to
 * UsbredirCart servers and a loop alternates between answering request files and checking whether
 * QEMU has exited. The control channel writes its log and memory copies straight into the VmRun
 * that the run returns, so that object must outlive it. Processes, sockets and temporary files are
 * tied to scopes, so the early returns clean up too.
 */
#include "vm/vm_bed.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#ifndef ZRCART_VM_SOURCE_DIR
#error "ZRCART_VM_SOURCE_DIR must name tests/vm"
#endif

namespace zr::vmbed {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// A file that is missing or cannot be opened reads as an empty string, which is how RunMachine
// notices that the guest left no guest.rc.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The reader on the other side polls for the file's name, so the text is completed under another
// name and then renamed into place: it sees no file or the whole answer, never half a line. The
// temporary name is in the same folder because a rename does not cross filesystems.
void WriteAtomically(const fs::path& p, const std::string& text)
{
    const fs::path tmp = p.string() + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, p);
}

// Owns a child process: leaving the scope kills and reaps it. Whoever reaps it earlier must set
// pid back to -1, or the destructor would signal a number the system may have given to another
// process.
struct Process {
    pid_t pid = -1;
    ~Process()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A folder removed with its contents at the end of the scope. An empty path means it could not be
// made, and callers must check for that before building names from it.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "zrcart-vm-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

// The scenario's requests of the cart. Each waits for its answer before the
// next one is made, so their order is the order they appear in.
class ControlChannel {
public:
    ControlChannel(fs::path dir, std::vector<UsbredirCart*> servers, VmRun& run)
        : dir_(std::move(dir)), servers_(std::move(servers)), log_(run.controlLog), saved_(run.saved)
    {
    }

    // One pass over the folder: each new N.req is carried out and then answered with N.ack. The
    // .req files are left in place, so the set of answered names is what keeps a request from
    // running twice; a name therefore works once per run. The directory gives its entries in no
    // useful order, hence the sort, which compares the names as text.
    void Poll()
    {
        std::vector<fs::path> requests;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_, ec))
            if (entry.path().extension() == ".req" && !answered_.count(entry.path().stem().string()))
                requests.push_back(entry.path());
        std::sort(requests.begin(), requests.end());
        for (const fs::path& req : requests) {
            const std::string name = req.stem().string();
            std::string line = ReadText(req);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            const std::string answer = Answer(line);
            log_ += name + " " + line + " -> " + answer + "\n";
            // Written only after Answer has returned, so a scenario that sees the .ack knows that
            // the call on the cart has been made.
            WriteAtomically(dir_ / (name + ".ack"), answer + "\n");
            answered_.insert(name);
        }
    }

private:
    // Splits a line into an optional cart number, a verb and one argument. "cart2 hold in" gives
    // cart 2, verb "hold" and argument "in"; plain "hold in" goes to cart 1. The prefix counts
    // only when digits and nothing else follow "cart".
    std::string Answer(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb, arg;
        words >> verb;
        std::size_t cart = 1;
        if (verb.rfind("cart", 0) == 0 && verb.size() > 4 &&
            std::all_of(verb.begin() + 4, verb.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            cart = std::stoul(verb.substr(4));
            words >> verb;
        }
        // Numbers start at 1. "cart0" has to be turned away here, since the subtraction below
        // would wrap round to a huge index.
        if (cart < 1 || cart > servers_.size())
            return "error no cart " + std::to_string(cart);
        UsbredirCart& server = *servers_[cart - 1];
        words >> arg;
        // Returns false for anything but "in" or "out", and the chain below then runs on to its
        // last branch: "hold up" is answered as an unknown request and touches no cart.
        auto endpoint = [&](Endpoint& e) {
            if (arg == "in")
                e = Endpoint::In;
            else if (arg == "out")
                e = Endpoint::Out;
            else
                return false;
            return true;
        };
        Endpoint e{};
        if (verb == "unplug") {
            server.Unplug();
        } else if (verb == "plug") {
            server.Plug();
        } else if (verb == "hold" && endpoint(e)) {
            server.HoldNext(e);
        } else if (verb == "stall" && endpoint(e)) {
            server.StallNext(e);
        } else if (verb == "unplug-at-in" && !arg.empty() && std::all_of(arg.begin(), arg.end(), ::isdigit)) {
            server.UnplugAtInTransfer(std::stoi(arg));
        } else if (verb == "time-ins") {
            server.TimeInTransfers();
        } else if (verb == "save" && !arg.empty()) {
            // WithCart keeps the guest's requests out while both memories are copied, so the two
            // belong to the same moment. Saving again under a name replaces the earlier copy.
            server.WithCart([&](sim::SimCart& cart) {
                saved_[arg].rom.assign(cart.Rom().begin(), cart.Rom().end());
                saved_[arg].sram.assign(cart.Sram().begin(), cart.Sram().end());
            });
        } else if (verb == "blank-rom") {
            server.WithCart([](sim::SimCart& cart) { std::fill(cart.Rom().begin(), cart.Rom().end(), 0xFF); });
        } else if (verb == "status") {
            const auto c = server.Get();
            std::ostringstream s;
            // The scenario can keep this line for the tests, which look up a value by its key and
            // accept digits only; the flag prints as 0 or 1. The error text is not part of the
            // line and reaches the caller through VmRun's counters.
            s << "attached=" << c.attached << " connects=" << c.connects << " held=" << c.held
              << " cancels=" << c.cancels << " stalls=" << c.stalls << " clear_halts=" << c.clearHalts
              << " in_transfers=" << c.inTransfers << " out_transfers=" << c.outTransfers
              << " in_requests=" << c.inRequests << " out_requests=" << c.outRequests
              << " timed_ins=" << c.timedIns << " timed_span_us=" << c.timedSpanUs
              << " timed_outs=" << c.timedOuts << " timed_out_span_us=" << c.timedOutSpanUs;
            return s.str();
        } else {
            return "error unknown request";
        }
        return "ok";
    }

    fs::path dir_;
    std::vector<UsbredirCart*> servers_;
    std::string& log_;
    std::map<std::string, VmRun::Memories>& saved_;
    std::set<std::string> answered_;
};

int ListenOn(const fs::path& path, std::string& error)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length must stay below the size of sun_path, not equal it, because the strcpy below also
    // writes the terminating zero.
    if (path.string().size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path.string();
        ::close(fd);
        return -1;
    }
    std::strcpy(addr.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        error = std::string("cannot listen on the usbredir socket: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

const char* ControllerName(Controller c) { return c == Controller::Uhci ? "uhci" : "xhci"; }

// A missing or unreadable /boot sets ec and leaves the loop without entries, so the result is
// empty rather than an exception.
std::optional<Kernel> FindKernel()
{
    std::optional<Kernel> best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/boot", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0)
            continue;
        const std::string version = name.substr(8);
        if (!fs::exists("/lib/modules/" + version + "/modules.dep"))
            continue;
        // strverscmp compares runs of digits as numbers, so 6.10 beats 6.9, which a plain text
        // comparison would get the wrong way round.
        if (!best || ::strverscmp(version.c_str(), best->version.c_str()) > 0)
            best = Kernel{version, entry.path()};
    }
    return best;
}

VmRun RunMachine(sim::SimCart& cart, const VmOptions& o)
{
    VmRun run;
    const auto start = steady_clock::now();
    const auto kernel = FindKernel();
    if (!kernel) {
        run.error = "no kernel under /boot with modules in /lib/modules (install linux-image-amd64)";
        return run;
    }
    // The locals' order matters on return, as they are destroyed in reverse: QEMU is killed first,
    // then the listeners close, and the folder with the sockets and the console file goes last.
    TempFolder tmp;
    if (tmp.path.empty()) {
        run.error = "cannot make a temporary folder";
        return run;
    }
    const fs::path initrd = tmp.path / "initrd.img";
    const std::string make = std::string(ZRCART_VM_SOURCE_DIR) + "/make-initramfs '" + kernel->version + "' '" +
                             ZRCART_VM_SOURCE_DIR + "/guest/init' '" + initrd.string() + "'";
    if (std::system(make.c_str()) != 0) {
        run.error = "making the initramfs failed: " + make;
        return run;
    }
    fs::create_directories(o.scratch / "ctl");

    // A socket per cart, each listened on before QEMU starts.
    std::vector<sim::SimCart*> carts = {&cart};
    carts.insert(carts.end(), o.moreCarts.begin(), o.moreCarts.end());
    std::vector<int> listeners;
    struct Listeners {
        std::vector<int>& fds;
        ~Listeners()
        {
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        }
    } closeListeners{listeners};
    // A listening socket lets the kernel queue QEMU's connection until it is accepted below, so
    // QEMU need not wait for this thread.
    for (std::size_t i = 0; i < carts.size(); ++i) {
        const int fd = ListenOn(tmp.path / ("cart" + std::to_string(i + 1) + ".sock"), run.error);
        if (fd < 0)
            return run;
        listeners.push_back(fd);
    }

    const fs::path console = tmp.path / "console.log";
    const std::string bus = "usb";
    // panic=-1 makes a panicking guest reboot at once, and -no-reboot turns that reboot into an
    // exit, so a panic ends the run early instead of using up the whole bound.
    std::vector<std::string> args = {
        "qemu-system-x86_64", "-accel", "tcg", "-machine", "pc", "-m", "1024", "-smp", "1",
        "-nodefaults", "-no-user-config", "-display", "none", "-monitor", "none", "-no-reboot",
        "-serial", "file:" + console.string(), "-nic", "none",
        "-kernel", kernel->image.string(), "-initrd", initrd.string(),
        "-append", "console=ttyS0 panic=-1 loglevel=4 zrvm.scratch=" + o.scratch.string() +
                       " zrvm.script=" + o.script.string(),
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
        "-virtfs", "local,path=" + o.scratch.string() + ",mount_tag=scratch,security_model=none,multidevs=remap",
        "-device", o.controller == Controller::Uhci ? "piix3-usb-uhci,id=" + bus : "qemu-xhci,id=" + bus,
    };
    for (std::size_t i = 0; i < carts.size(); ++i) {
        // The first cart keeps the names it always had.
        const std::string id = i == 0 ? "cart" : "cart" + std::to_string(i + 1);
        const fs::path socketPath = tmp.path / ("cart" + std::to_string(i + 1) + ".sock");
        args.insert(args.end(), {"-chardev", "socket,id=" + id + ",path=" + socketPath.string(), "-device",
                                 "usb-redir,chardev=" + id + ",id=" + id + "dev,bus=" + bus + ".0"});
    }
    Process qemu;
    qemu.pid = ::fork();
    if (qemu.pid == 0) {
        // The pointers lead into the strings of args, which must stay unchanged until execvp has
        // taken them.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when QEMU could not be started. _Exit skips destructors and exit handlers,
        // which in this forked copy would delete the parent's temporary folder, among other
        // things.
        std::_Exit(127);
    }
    const auto deadline = start + o.bound;
    // Collects QEMU's exit if there is one. Setting pid to -1 both ends the serving loop and
    // disarms Process's destructor.
    auto reap = [&](int flags) {
        int status = 0;
        if (qemu.pid > 0 && ::waitpid(qemu.pid, &status, flags) == qemu.pid) {
            qemu.pid = -1;
            return true;
        }
        return false;
    };

    // QEMU connects to every cart's socket as soon as it has set up its devices.
    std::vector<int> connections(carts.size(), -1);
    for (std::size_t i = 0; i < carts.size() && run.error.empty(); ++i) {
        // The poll waits 100 ms at a time so that a QEMU that died during start-up is noticed
        // soon. The 60 seconds count from the start of the run, including the making of the
        // initramfs.
        while (connections[i] < 0) {
            pollfd p{listeners[i], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                connections[i] = ::accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (connections[i] < 0 && (reap(WNOHANG) || steady_clock::now() > start + std::chrono::seconds(60))) {
                run.error = "QEMU did not connect to the cart's socket";
                break;
            }
        }
    }
    if (run.error.empty()) {
        std::vector<std::unique_ptr<UsbredirCart>> servers;
        std::vector<UsbredirCart*> serving;
        for (std::size_t i = 0; i < carts.size(); ++i) {
            servers.push_back(std::make_unique<UsbredirCart>(*carts[i], connections[i], i == 0));
            // Without this the clean-up loop below would close a descriptor that now belongs to
            // the server. Only the first cart starts plugged.
            connections[i] = -1;  // the server's now
            serving.push_back(servers.back().get());
        }
        ControlChannel control(o.scratch / "ctl", serving, run);
        while (qemu.pid > 0) {
            control.Poll();
            if (reap(WNOHANG))
                break;
            if (steady_clock::now() > deadline) {
                run.timedOut = true;
                ::kill(qemu.pid, SIGKILL);
                reap(0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The counters live in the servers, so they are copied out before these are destroyed.
        run.counters = servers[0]->Get();
        for (std::size_t i = 1; i < servers.size(); ++i)
            run.moreCounters.push_back(servers[i]->Get());
        servers.clear();
    }
    // Closes connections that were accepted but never handed over because a later cart's failed.
    for (int fd : connections)
        if (fd >= 0)
            ::close(fd);
    run.console = ReadText(console);
    // The original goes with the temporary folder on return, so a copy stays in the scratch
    // folder.
    std::ofstream(o.scratch / "console.log", std::ios::binary) << run.console;
    if (const std::string rc = ReadText(o.scratch / "guest.rc"); !rc.empty())
        run.guestStatus = std::atoi(rc.c_str());
    run.seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    return run;
}

}  // namespace zr::vmbed
