/*
 * Runs one command over a row of carts by polling the port's list of device paths. Run alternates
 * two waits around RunCart: one until some path is listed, one until that same path is gone. How a
 * cart ended goes into carts_, which also gives the next cart's number, the count held against the
 * limit, the exit status and the closing summary. Both waits watch the cancel flag, so Ctrl-C
 * leaves the loop but still reaches the summary.
 */
#include "cli/station.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/diagnostics.h"
#include "cli/report/cli_log.h"
#include "cli/report/json_report.h"
#include "cli/terminal/printable_text.h"
#include "link/cart_link.h"
#include "link/interface_path.h"

namespace zr {
namespace {

using namespace std::chrono_literals;

// A look at the port's list this often: a plugged cart is seen within it, at no cost worth a thought.
constexpr auto kListEvery = 300ms;
// Ctrl-C is looked for this often while waiting, so that it ends the wait at once.
constexpr auto kCancelEvery = 20ms;

// Failed lets the loop go on to the next cart, Cancelled ends it; both count as not done.
enum class CartEnd { Done, Failed, Cancelled };

// These words go to stderr and into the JSON outcomes alike, so changing one changes what programs
// read.
const char* EndName(CartEnd end)
{
    switch (end) {
    case CartEnd::Done: return "done";
    case CartEnd::Cancelled: return "cancelled";
    case CartEnd::Failed: return "failed";
    }
    return "failed";
}

struct StationCart {
    std::string path;
    CartEnd end = CartEnd::Failed;
};

class Station {
public:
    // Keeps references, so command, io and port must outlive the station; log may be null.
    Station(const CliCommand& command, CliIo& io, UsbPort& port, CliLog* log)
        : command_(command), io_(io), port_(port), log_(log)
    {
    }

    int Run(const StationRun& run)
    {
        const auto started = io_.clock.Now();
        int status = kExitDone;
        // command_.wait must hold a value here. 0 sets no limit; with 2 the loop ends once carts_
        // holds two.
        while (*command_.wait == 0 || carts_.size() < *command_.wait) {
            Info(carts_.empty() ? Diagnostic("waiting for a cart to be plugged in (Ctrl-C ends)")
                                : Diagnostic("waiting for cart " + std::to_string(carts_.size() + 1)));
            // An empty list gives nullopt, which keeps the wait going; with several carts listed
            // the first is taken.
            const std::optional<std::string> path = WaitUntil([](const std::vector<std::string>& listed) {
                return listed.empty() ? std::optional<std::string>() : listed.front();
            });
            if (!path)
                break;
            const std::size_t number = carts_.size() + 1;
            Info(Diagnostic("cart " + std::to_string(number) + " at " + CartLocationText(*path)));
            const int cartStatus = RunCart(run, *path);
            // A usage error (the dump's name refused) would be the same for every cart.
            if (cartStatus == kExitUsage)
                return kExitUsage;
            // Done is tested before the flag: a cart that finished although Ctrl-C was pressed
            // stays done, and the next wait then ends the loop.
            const CartEnd end = cartStatus == kExitDone ? CartEnd::Done
                                : Cancelled()           ? CartEnd::Cancelled
                                                        : CartEnd::Failed;
            carts_.push_back({*path, end});
            Result(Diagnostic("cart " + std::to_string(number) + ": " + EndName(end) +
                   (end == CartEnd::Done ? "" : " (the lines above say why)")));
            if (end == CartEnd::Cancelled)
                break;
            // Leaves before the unplug wait, so the last cart need not be removed for the summary
            // to appear.
            if (*command_.wait != 0 && carts_.size() == *command_.wait)
                break;
            Info(Diagnostic("unplug the cart for the next one"));
            const std::string done = *path;
            // Looks for this cart's path alone, so other carts still plugged in do not hold up the
            // wait. Without it the next turn would find the same cart listed and run it again.
            if (!WaitUntil([&done](const std::vector<std::string>& listed) {
                    for (const auto& p : listed)
                        if (p == done)
                            return std::optional<std::string>();
                    return std::optional<std::string>(done);
                }))
                break;
        }
        for (const StationCart& cart : carts_)
            if (cart.end != CartEnd::Done)
                status = kExitNotDone;
        if (carts_.empty())
            status = kExitNotDone;  // nothing was done
        // Reached after a cancel and with no carts at all; a usage error has returned above
        // without a summary.
        Summary(std::chrono::duration<double>(io_.clock.Now() - started).count());
        return status;
    }

private:
    bool Cancelled() const { return io_.cancel && *io_.cancel != 0; }

    // Lists the carts until seen(list) gives a path; nullopt when Ctrl-C comes first.
    template <class Seen>
    std::optional<std::string> WaitUntil(const Seen& seen)
    {
        for (;;) {
            // Tested before the list is read, so once the flag is set the port is not asked again.
            if (Cancelled())
                return std::nullopt;
            if (auto path = seen(ListCartPaths(port_)))
                return path;
            // Sleeps in short steps: 300 ms in steps of 20 ms is 15 sleeps, with the flag tested
            // before each.
            for (auto slept = 0ms; slept < kListEvery && !Cancelled(); slept += kCancelEvery)
                io_.clock.SleepFor(kCancelEvery);
        }
    }

    // The command is not handed the path; it serves here to label the cart's JSON object.
    int RunCart(const StationRun& run, const std::string& path)
    {
        if (!command_.json)
            return run(nullptr);
        const auto started = io_.clock.Now();
        JsonReport report(command_);
        report.SetDevice(path, CartLocationText(path));
        const int status = run(&report);
        // A usage error ends the whole run, so no object is printed for it.
        if (status != kExitUsage) {
            io_.out << report.Text(std::chrono::duration<double>(io_.clock.Now() - started).count()) << '\n';
            io_.out.flush();
        }
        return status;
    }

    // A line of the station's own on stderr (and in --log); not with -q.
    void Info(const std::string& line)
    {
        if (command_.display.verbosity == Verbosity::Quiet)
            return;
        Say(line, false);
    }

    // How a cart went: also with -q, and with a bell on a terminal, for a user who is not looking.
    void Result(const std::string& line) { Say(line, io_.errIsTerminal); }

    // The log gets the line as it is, stderr the escaped one. The bell is added after
    // PrintableLine, which would turn it into \x07.
    void Say(const std::string& line, bool bell)
    {
        if (log_)
            log_->OwnLine(line);
        io_.err << PrintableLine(line) << (bell ? "\a" : "") << '\n';
        io_.err.flush();
    }

    void Summary(double seconds)
    {
        std::size_t done = 0;
        for (const StationCart& cart : carts_)
            done += cart.end == CartEnd::Done ? 1 : 0;
        // Failed and cancelled carts together: one done, one failed and one cancelled give 1 done,
        // 2 not done. The JSON "failed" is this same count; "outcomes" tells the two apart.
        const std::size_t notDone = carts_.size() - done;
        Say(Diagnostic(std::to_string(carts_.size()) + (carts_.size() == 1 ? " cart: " : " carts: ") +
                std::to_string(done) + " done, " + std::to_string(notDone) + " not done"),
            false);
        for (std::size_t i = 0; i < carts_.size(); ++i)
            Say("  " + std::to_string(i + 1) + "  " + EndName(carts_[i].end) + "  " + CartLocationText(carts_[i].path), false);
        if (!command_.json)
            return;
        nlohmann::ordered_json summary;
        summary["station"] = true;
        summary["carts"] = carts_.size();
        summary["done"] = done;
        summary["failed"] = notDone;
        summary["outcomes"] = nlohmann::ordered_json::array();
        for (const StationCart& cart : carts_)
            summary["outcomes"].push_back({{"device", cart.path}, {"outcome", EndName(cart.end)}});
        summary["seconds"] = seconds;
        // An indent of -1 keeps the object on one line. The replace handler puts U+FFFD for bytes
        // that are not UTF-8, where the default would throw.
        io_.out << summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        io_.out.flush();
    }

    const CliCommand& command_;
    CliIo& io_;
    UsbPort& port_;
    CliLog* log_;
    std::vector<StationCart> carts_;
};

}  // namespace

int RunStation(const CliCommand& command, CliIo& io, UsbPort& port, CliLog* log, const StationRun& run)
{
    return Station(command, io, port, log).Run(run);
}

}  // namespace zr
