#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

using PipeHandle = int;
inline constexpr PipeHandle kInvalidPipe = -1;

enum class PortError {
    None,
    NotFound,          // no such device or pipe
    PermissionDenied,  // the device node is there but we may not open it
    Busy,              // another program holds the interface
    Timeout,           // the transfer did not complete within the time bound
    Stall,             // the endpoint stalled
    Disconnected,      // the device went away
    PathTooLong,
    Other,
};

const char* PortErrorText(PortError e);

// Where "cmake --install" (or the package) put the udev rule that lets the
// logged-in user open the cart.
const char* InstalledUdevRule();


// The cure for a cart this user may not open, where udev grants the access,
// and the commands that apply it ("" when there are none to give): for the
// installed rule as it is found on this system.
std::string UdevAccessCure();
std::string UdevAccessCommands();
// The folders udev reads rules from, the one that overrides the others first.
inline constexpr std::array<std::string_view, 5> kUdevRuleFolders{
    "/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
    "/lib/udev/rules.d"};
// Whether the rule file is there, in a folder that udev reads rules from.
bool UdevReadsRule(const std::string& rule);
// The same for a rule at rule, which udev reads (inPlace) or not: a rule in
// place needs only a replug and the user at the seat, else it is copied where
// udev reads it.
std::string UdevAccessCure(const std::string& rule, bool inPlace);
std::string UdevAccessCommands(const std::string& rule, bool inPlace);

class UsbPort;

// Who reads the advice for a cart whose pipes did not open: the log (for a
// cart that is there but refused), the command line's error or problem line
// (without its "zrcart: "), the doctor's fix.
enum class OpenAdviceFor { Log, Terminal, Doctor };

// What to tell the reader about pipes that did not open for reason e, with
// the port's cure for this user and its commands; listed: the system lists the
// cart (for the terminal). "" where that reader has nothing to add.
std::string OpenFailureAdvice(PortError e, const UsbPort& port, OpenAdviceFor reader, bool listed = false);

// The result of one platform call on a pipe: whether it succeeded, and how
// many bytes it really moved (a successful call may still move fewer).
struct TransferResult {
    bool ok = false;
    std::size_t bytes = 0;
    PortError error = PortError::None;
};

inline constexpr std::chrono::milliseconds kDefaultTransferTimeout{5000};

// The results of two transfers submitted back to back, in their order.
struct QueuedResults {
    TransferResult first;
    TransferResult second;
};

// One step of finding out why the cart is not seen: what was found, whether it
// stands in the cart's way, and (when it does) what to do about it.
struct DiagnosisLine {
    bool ok = true;
    std::string text;  // "this user may open /dev/bus/usb/001/002"
    std::string fix;   // for a line that is not ok
};

// What the cart link needs of the platform: the device interface paths, and
// pipes opened by path. Every transfer is synchronous and bounded by the
// port's time bound, so no device can freeze the program.
class UsbPort {
public:
    virtual ~UsbPort() = default;

    // Device interface paths of the present USB devices, in the platform's
    // order, in the Windows form
    // \\?\usb#vid_xxxx&pid_xxxx#<instance>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}.
    virtual std::vector<std::string> ListInterfacePaths() = 0;
    // Every device present, also those a port for one chosen cart leaves out.
    virtual std::vector<std::string> ListAttachedPaths() { return ListInterfacePaths(); }

    // path is an interface path followed by "\PIPE00" or "\PIPE01".
    // kInvalidPipe when it does not open; LastOpenError() then says why.
    virtual PipeHandle Open(const std::string& path) = 0;

    // Both return within the time bound. The link hands them its own
    // buffers and allocates nothing per transfer, and neither does a port of
    // its own; the platform's library may (libusb's Linux backend takes the
    // request blocks of every submitted transfer from the heap, which the
    // benchmark counts).
    virtual TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) = 0;
    virtual TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) = 0;
    virtual void Close(PipeHandle pipe) = 0;

    // A write and then a second write (on the same pipe) or a read, given to
    // the platform together so that the second is waiting when the first
    // ends: the same bytes in the same order, without the host's turnaround
    // between them. Both are carried out whatever the first one's result, as
    // the two calls one after the other would be, each within the time
    // bound. When the first fails, a port that queued the second takes it
    // back and waits until it is back. If none of it reached the cart, the
    // port then either carries it out on its own, after the first (and its
    // cleared halt), so that both results are what the two calls in turn
    // give, in about the same time; or, where the second could only have
    // gone the way the first did not (a pipe that did not take the command
    // byte takes nothing after it), reports it failed with the first one's
    // reason. What of it did reach the cart is not sent again: it counts as
    // a short transfer. A port that cannot queue makes the two calls in turn.
    virtual QueuedResults WriteThenWrite(PipeHandle pipe, const std::uint8_t* first, std::size_t firstSize,
                                         const std::uint8_t* second, std::size_t secondSize)
    {
        const TransferResult a = Write(pipe, first, firstSize);
        return {a, Write(pipe, second, secondSize)};
    }
    virtual QueuedResults WriteThenRead(PipeHandle out, const std::uint8_t* first, std::size_t firstSize, PipeHandle in,
                                        std::uint8_t* dst, std::size_t size)
    {
        const TransferResult a = Write(out, first, firstSize);
        return {a, Read(in, dst, size)};
    }

    virtual PortError LastOpenError() const = 0;
    // A human-readable reason for the last failed open or transfer, "" if none.
    virtual std::string LastErrorText() const = 0;

    virtual void SetTimeout(std::chrono::milliseconds timeout) = 0;

    // How this user gets the right to open the cart, for when the platform
    // refused it (by default the udev rule), and the commands that apply it
    // ("" when there are none to give).
    virtual std::string AccessCure() const { return UdevAccessCure(); }
    virtual std::string AccessCommands() const;

    // What only the platform can tell about the cart at cartPath (the first
    // listed, the one the link takes), before its pipes are opened: the
    // device node and its permissions, the rules that grant them, the driver
    // that holds it. With cartPath "" no cart is listed: the lines then say
    // why, as far as the platform knows. Opens nothing it leaves open.
    virtual std::vector<DiagnosisLine> Diagnose(const std::string& cartPath)
    {
        (void)cartPath;
        return {};
    }
    // Why a cart that the system lists may still have no pipes to open, for
    // the user; "" where a listed cart's pipes are there (the device itself).
    virtual std::string ListedWithoutPipesCause() const { return {}; }
};

}  // namespace zr
