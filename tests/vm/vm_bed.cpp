/*
 * Boots a Linux guest in QEMU with the simulated cart on its USB bus and collects what came of it.
 * RunMachine() picks a host kernel, builds an initramfs, listens on a Unix socket and starts QEMU,
 * which connects to that socket as the client; the socket therefore has to exist before the fork.
 * While QEMU runs, request files in the scratch folder's ctl are turned into calls on the cart's
 * server and acknowledged by files. The results, from counters to console text, gather in one
 * VmRun.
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

// A file that is missing or cannot be opened reads as empty text, which callers use as "not
// there".
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed before the rename. Since rename replaces
// the name in one step, whoever waits for the file does not see it half written.
void WriteAtomically(const fs::path& p, const std::string& text)
{
    const fs::path tmp = p.string() + ".tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, p);
}

// Kills and reaps the child on any way out of RunMachine(). Once the child has been reaped, pid
// must be set to -1, or this could signal an unrelated process that was given the same number.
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

// mkdtemp fills in the X's in place; if it fails, path stays empty and nothing is removed.
// Declared before the QEMU process in RunMachine(), the folder is deleted after QEMU is gone.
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
    // The log and the saved memories are references into run, so run must outlive the channel.
    ControlChannel(fs::path dir, UsbredirCart& server, VmRun& run)
        : dir_(std::move(dir)), server_(server), log_(run.controlLog), saved_(run.saved)
    {
    }

    // Request files stay in place after they are answered, so their names are remembered; a name
    // used again is ignored. For 003.req holding "hold in", the log gets "003 hold in -> ok" and
    // 003.ack gets "ok". If the folder cannot be listed, there are no requests.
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
            // The request is carried out before its .ack appears, so the scenario can rely on its
            // effect once it sees the file.
            const std::string answer = Answer(line);
            log_ += name + " " + line + " -> " + answer + "\n";
            WriteAtomically(dir_ / (name + ".ack"), answer + "\n");
            answered_.insert(name);
        }
    }

private:
    std::string Answer(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb, arg;
        words >> verb >> arg;
        // An unknown endpoint makes the condition false, and the chain below falls through to the
        // error answer.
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
            server_.Unplug();
        } else if (verb == "plug") {
            server_.Plug();
        } else if (verb == "hold" && endpoint(e)) {
            server_.HoldNext(e);
        } else if (verb == "stall" && endpoint(e)) {
            server_.StallNext(e);
        } else if (verb == "unplug-at-in" && !arg.empty() && std::all_of(arg.begin(), arg.end(), ::isdigit)) {
            server_.UnplugAtInTransfer(std::stoi(arg));
        } else if (verb == "time-ins") {
            server_.TimeInTransfers();
        } else if (verb == "save" && !arg.empty()) {
            // Both memories are copied within one call, between two guest requests, so they belong
            // to the same moment. Saving under a name again replaces the earlier copy.
            server_.WithCart([&](sim::SimCart& cart) {
                saved_[arg].rom.assign(cart.Rom().begin(), cart.Rom().end());
                saved_[arg].sram.assign(cart.Sram().begin(), cart.Sram().end());
            });
        } else if (verb == "blank-rom") {
            server_.WithCart([](sim::SimCart& cart) { std::fill(cart.Rom().begin(), cart.Rom().end(), 0xFF); });
        } else if (verb == "status") {
            const auto c = server_.Get();
            std::ostringstream s;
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
    UsbredirCart& server_;
    std::string& log_;
    std::map<std::string, VmRun::Memories>& saved_;
    std::set<std::string> answered_;
};

// Returns the listening descriptor, or -1 with error set. Close-on-exec keeps it from being passed
// to QEMU.
int ListenOn(const fs::path& path, std::string& error)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero needs room too: with Linux's 108-byte sun_path, 107 characters is the
    // longest path accepted.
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

std::optional<Kernel> FindKernel()
{
    std::optional<Kernel> best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/boot", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0)
            continue;
        const std::string version = name.substr(8);
        // A kernel counts only if its modules are installed too.
        if (!fs::exists("/lib/modules/" + version + "/modules.dep"))
            continue;
        // strverscmp compares runs of digits as numbers, so 6.1.0-10 beats 6.1.0-9, which a plain
        // string comparison would get wrong.
        if (!best || ::strverscmp(version.c_str(), best->version.c_str()) > 0)
            best = Kernel{version, entry.path()};
    }
    return best;
}

// Failures in setting up are reported in run.error, not thrown. The bound runs from the start of
// this function, so building the initramfs uses up part of it.
VmRun RunMachine(sim::SimCart& cart, const VmOptions& o)
{
    VmRun run;
    const auto start = steady_clock::now();
    const auto kernel = FindKernel();
    if (!kernel) {
        run.error = "no kernel under /boot with modules in /lib/modules (install linux-image-amd64)";
        return run;
    }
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

    const fs::path socketPath = tmp.path / "cart.sock";
    int listener = ListenOn(socketPath, run.error);
    if (listener < 0)
        return run;

    const fs::path console = tmp.path / "console.log";
    const std::string bus = "usb";
    // panic=-1 makes a panicking guest reboot at once and -no-reboot turns that into QEMU's exit,
    // so a panic ends the run without waiting for the deadline. The host's root is shared
    // read-only; results leave the guest through the scratch share.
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
        "-chardev", "socket,id=cart,path=" + socketPath.string(),
        "-device", "usb-redir,chardev=cart,id=cartdev,bus=" + bus + ".0",
    };
    Process qemu;
    qemu.pid = ::fork();
    if (qemu.pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only if execvp fails. _Exit skips destructors, so the child does not delete the
        // temporary folder its parent is using.
        std::_Exit(127);
    }
    const auto deadline = start + o.bound;
    // True once QEMU has ended and been collected. With WNOHANG it returns at once; with 0 it
    // waits.
    auto reap = [&](int flags) {
        int status = 0;
        if (qemu.pid > 0 && ::waitpid(qemu.pid, &status, flags) == qemu.pid) {
            qemu.pid = -1;
            return true;
        }
        return false;
    };

    // QEMU connects as soon as it has set up its devices.
    int connection = -1;
    while (connection < 0) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Looking for QEMU's exit here turns a bad option or a missing binary into an error at
        // once, not after the full minute.
        if (connection < 0 && (reap(WNOHANG) || steady_clock::now() > start + std::chrono::seconds(60))) {
            run.error = "QEMU did not connect to the cart's socket";
            break;
        }
    }
    ::close(listener);
    if (connection >= 0) {
        auto server = std::make_unique<UsbredirCart>(cart, connection);
        ControlChannel control(o.scratch / "ctl", *server, run);
        while (qemu.pid > 0) {
            control.Poll();
            if (reap(WNOHANG))
                break;
            if (steady_clock::now() > deadline) {
                run.timedOut = true;
                ::kill(qemu.pid, SIGKILL);
                // Waits for the killed process, so the console log is complete when it is read
                // below.
                reap(0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.counters = server->Get();
        // The server's thread works on the caller's cart, so it must be gone before the cart is
        // handed back.
        server.reset();
    }
    run.console = ReadText(console);
    // The original is deleted with the temporary folder; this copy remains.
    std::ofstream(o.scratch / "console.log", std::ios::binary) << run.console;
    // A guest that ended without writing its status leaves guestStatus at its initial value.
    if (const std::string rc = ReadText(o.scratch / "guest.rc"); !rc.empty())
        run.guestStatus = std::atoi(rc.c_str());
    run.seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    return run;
}

}  // namespace zr::vmbed
