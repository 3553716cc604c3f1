#include "cli/many_carts.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/diagnostics.h"
#include "cli/report/json_report.h"
#include "cli/terminal/printable_text.h"
#include "cli/identify.h"
#include "dat/known_dump_lists.h"
#include "link/cart_link.h"
#include "link/interface_path.h"
#include "platform/file.h"
#include "platform/path.h"
#include "setup/output_name.h"

namespace zr {
namespace {

// One stream the carts' threads share: every line written whole under one
// lock, its cart's location before it. On a terminal that takes cursor moves
// the carts' progress lines stay below the other lines, one per cart.
class SharedStream {
public:
    SharedStream(std::ostream& stream, std::vector<std::string> locations, bool bars, std::function<int()> columns)
        : stream_(stream), bars_(locations.size()), showBars_(bars), columns_(std::move(columns))
    {
        for (const std::string& location : locations)
            prefixes_.push_back("[" + location + "] ");
        for (std::size_t i = 0; i < locations.size(); ++i)
            devices_.push_back(nlohmann::json(locations[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    // A line of cart's; endsBar: it was that cart's progress line, now done.
    void Line(std::size_t cart, std::string_view text, bool endsBar)
    {
        const std::lock_guard lock(mutex_);
        EraseBars();
        if (endsBar)
            bars_[cart].clear();
        // A JSON line (--progress=json) stays one: it names its cart inside.
        if (text.starts_with('{'))
            stream_ << "{\"device\":" << devices_[cart] << (text.size() > 2 ? "," : "") << text.substr(1) << '\n';
        else if (text.empty())
            stream_ << std::string_view(prefixes_[cart]).substr(0, prefixes_[cart].size() - 1) << '\n';
        else
            stream_ << prefixes_[cart] << text << '\n';
        DrawBars();
        stream_.flush();
    }

    // A line of no cart's (a cart's JSON object).
    void Line(std::string_view text)
    {
        const std::lock_guard lock(mutex_);
        EraseBars();
        stream_ << text << '\n';
        DrawBars();
        stream_.flush();
    }

    void Bar(std::size_t cart, std::string_view text)
    {
        const std::lock_guard lock(mutex_);
        if (!showBars_ || bars_[cart] == text)
            return;
        EraseBars();
        bars_[cart] = std::string(text);
        DrawBars();
        stream_.flush();
    }

    // Before what follows the carts' runs: no progress line is left.
    void EndBars()
    {
        const std::lock_guard lock(mutex_);
        EraseBars();
        for (std::string& bar : bars_)
            bar.clear();
        stream_.flush();
    }

private:
    void EraseBars()
    {
        if (shown_ > 0)
            stream_ << "\x1b[" << shown_ << "A\r\x1b[J";
        shown_ = 0;
    }

    void DrawBars()
    {
        const int columns = columns_ ? columns_() : 0;
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            if (bars_[i].empty())
                continue;
            std::string line = prefixes_[i] + bars_[i];
            // A wrapped line would move the lines drawn over next time.
            if (columns > 1 && line.size() >= static_cast<std::size_t>(columns))
                line.resize(static_cast<std::size_t>(columns - 1));
            stream_ << line << '\n';
            ++shown_;
        }
    }

    std::mutex mutex_;
    std::ostream& stream_;
    std::vector<std::string> prefixes_;
    std::vector<std::string> devices_;  // each location as a JSON string
    std::vector<std::string> bars_;
    bool showBars_;
    std::function<int()> columns_;
    std::size_t shown_ = 0;  // progress lines on the screen, below the cursor's line
};

// What one cart's frame writes to one stream, cut into its lines: a text
// after "\r" is the cart's progress line, rewritten in place.
class CartStreamBuf final : public std::streambuf {
public:
    CartStreamBuf(SharedStream& to, std::size_t cart) : to_(to), cart_(cart) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            Put(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i)
            Put(text[i]);
        return n;
    }

    int sync() override
    {
        if (inBar_)
            to_.Bar(cart_, Trimmed(segment_));
        return 0;
    }

private:
    static std::string_view Trimmed(std::string_view text)
    {
        const auto end = text.find_last_not_of(' ');
        return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    }

    void Put(char c)
    {
        if (c == '\n') {
            to_.Line(cart_, segment_, inBar_);
            segment_.clear();
            inBar_ = false;
        } else if (c == '\r') {
            if (inBar_)
                to_.Bar(cart_, Trimmed(segment_));
            segment_.clear();
            inBar_ = true;
        } else {
            segment_ += c;
        }
    }

    SharedStream& to_;
    std::size_t cart_;
    std::string segment_;
    bool inBar_ = false;
};

// One chosen cart: where it is, the options that reach it alone, its port and what it did.
struct Cart {
    CliCommand command;  // the run's, on this cart's port alone
    std::string path;
    std::string location;
    PortOptions options;
    PortBundle bundle;
    std::string portError;  // the port could not be made: why
    CartOutcome outcome;
    std::unique_ptr<JsonReport> report;
    double seconds = 0;
    volatile std::sig_atomic_t cancel = 0;
};

PortBundle MakeCartPort(const PortOptions& options, CliIo& io)
{
    return io.makePort ? io.makePort(options, io.clock) : MakePort(options, io.clock);
}

// The options that reach the cart at path alone: of several simulated carts, the one listed there.
PortOptions OptionsFor(const PortOptions& given, const std::string& path)
{
    PortOptions options = given;
    options.device = path;
    options.moreDevices.clear();
    if (const std::size_t carts = sim::SimCartCount(given.sim); carts > 0) {
        std::size_t number = 1;
        for (std::size_t n = 1; n <= carts; ++n)
            if (SimCartPath(n) == path)
                number = n;
        options.sim = sim::OneSimCart(given.sim, number);
        // A path that names none of them: a port where it is not attached, touching no cart's folder.
        if (SimCartPath(number) != path) {
            options.sim.folder.reset();
            options.sim.faults = {sim::Fault{sim::FaultKind::Absent}};
        }
    }
    return options;
}

void AddCart(std::vector<std::unique_ptr<Cart>>& carts, const std::string& path, PortOptions options, CliIo& io)
{
    auto cart = std::make_unique<Cart>();
    cart->path = path;
    cart->location = CartLocationText(path);
    cart->options = std::move(options);
    try {
        cart->bundle = MakeCartPort(cart->options, io);
    } catch (const std::exception& e) {
        cart->portError = e.what();
    }
    carts.push_back(std::move(cart));
}

// The carts the command runs on: those attached (--all), or those named (--device, again and again).
std::vector<std::unique_ptr<Cart>> ChooseCarts(const CliCommand& command, CliIo& io)
{
    std::vector<std::unique_ptr<Cart>> carts;
    if (!command.all) {
        AddCart(carts, *command.port.device, OptionsFor(command.port, *command.port.device), io);
        for (const std::string& path : command.port.moreDevices)
            AddCart(carts, path, OptionsFor(command.port, path), io);
        return carts;
    }
    if (const std::size_t simulated = sim::SimCartCount(command.port.sim); simulated > 0) {
        // Each simulated cart is its own port: the one made to list it is the one that runs it.
        for (std::size_t n = 1; n <= simulated; ++n) {
            PortOptions options = command.port;
            options.sim = sim::OneSimCart(command.port.sim, n);
            auto cart = std::make_unique<Cart>();
            cart->options = options;
            try {
                cart->bundle = MakeCartPort(options, io);
            } catch (const std::exception& e) {
                cart->path = SimCartPath(n);
                cart->location = CartLocationText(cart->path);
                cart->portError = e.what();
                carts.push_back(std::move(cart));
                continue;
            }
            const std::vector<std::string> listed = ListCartPaths(*cart->bundle.port);
            if (listed.empty())
                continue;  // not attached
            cart->path = listed.front();
            cart->location = CartLocationText(cart->path);
            carts.push_back(std::move(cart));
        }
        return carts;
    }
    std::vector<std::string> listed;
    {
        PortBundle lister = MakeCartPort(command.port, io);
        listed = ListCartPaths(*lister.port);
    }
    for (const std::string& path : listed)
        AddCart(carts, path, OptionsFor(command.port, path), io);
    return carts;
}

// A usage error of several carts, before anything is made or opened; nullopt when there is none.
std::optional<std::string> ManyCartsRefusal(const CliCommand& command, const CliIo& io)
{
    if (command.all && command.port.device)
        return "--all and --device both choose the carts; give one of them";
    if (command.display.logFile)
        return "--log works with one cart; with several, --json gives each cart's result";
    if (command.kind == CliCommandKind::Read) {
        const bool folder = command.output && (platform::EndsInSeparator(*command.output) ||
                                               platform::KindOf(platform::AbsolutePath(
                                                   *command.output, platform::Utf8FromPath(io.folder))) ==
                                                   platform::FileKind::Folder);
        if (!folder)
            return "read on several carts needs -o FOLDER/: each cart's dump goes there under its own name";
    }
    return std::nullopt;
}

const char* SummaryOutcome(const Cart& cart)
{
    if (!cart.portError.empty() || !cart.outcome.result)
        return "failed";
    if (cart.outcome.verified && !*cart.outcome.verified)
        return "verify failed";
    switch (cart.outcome.result->outcome) {
    case Outcome::Done: return cart.outcome.status == kExitDone ? "done" : "failed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NotFound: return "not found";
    case Outcome::NothingChosen: return "nothing done";
    case Outcome::Failed: return "failed";
    }
    return "failed";
}

// "[sim-1] ZR DEMO CART: done, 65536 bytes, CRC32 1a2b3c4d"
std::string SummaryLine(const Cart& cart)
{
    const OperationResult* result = cart.outcome.result ? &*cart.outcome.result : nullptr;
    std::string line = "[" + cart.location + "] ";
    line += result && result->title ? PrintableTitle(*result->title) : std::string("(no title)");
    line += ": ";
    line += SummaryOutcome(cart);
    if (result && result->bytes)
        line += ", " + std::to_string(*result->bytes) + " bytes";
    if (cart.outcome.verified)
        line += *cart.outcome.verified ? ", verify OK" : "";
    else if (result && result->outcome == Outcome::Done && result->digests)
        line += ", CRC32 " + result->digests->crc32;
    if (!cart.portError.empty())
        line += " (" + cart.portError + ")";
    return line;
}

void RunCart(Cart& cart, std::size_t index, const CliCommand& command, CliIo& io, const RunFiles& files,
             SharedStream& out, SharedStream& err, const CartSinks& shared)
{
    CartStreamBuf outBuffer(out, index), errBuffer(err, index);
    std::ostream cartOut(&outBuffer), cartErr(&errBuffer);
    const auto started = io.clock.Now();
    if (command.json) {
        cart.report = std::make_unique<JsonReport>(command);
        cart.report->SetDevice(cart.path, cart.location);
    }
    if (!cart.portError.empty()) {
        cartErr << PrintableLine(Diagnostic(cart.portError)) << '\n';
        if (cart.report)
            cart.report->NoteError(Diagnostic(cart.portError));
    } else {
        CartSinks sinks = shared;
        sinks.out = &cartOut;
        sinks.err = &cartErr;
        sinks.cancel = &cart.cancel;
        sinks.location = cart.location;
        cart.command = command;
        cart.command.port = cart.options;
        RunFiles own = files;
        own.port = cart.options;
        cart.outcome = RunCartCommand(cart.command, io, cart.bundle, own, cart.report.get(), nullptr, sinks);
    }
    cartErr.flush();
    cartOut.flush();
    // Its port, and the simulated cart's folder, are free as soon as it is done.
    cart.bundle = PortBundle();
    cart.seconds = std::chrono::duration<double>(io.clock.Now() - started).count();
    if (cart.report)
        out.Line(cart.report->Text(cart.seconds));
}

int RunStatus(const std::vector<std::unique_ptr<Cart>>& carts)
{
    bool allDone = true, allUsage = true;
    for (const auto& cart : carts) {
        const int status = cart->portError.empty() ? cart->outcome.status : kExitNotDone;
        allDone = allDone && status == kExitDone;
        allUsage = allUsage && status == kExitUsage;
    }
    return allDone ? kExitDone : allUsage ? kExitUsage : kExitNotDone;
}

}  // namespace

bool RunsOnManyCarts(const CliCommand& command)
{
    const bool movesBlocks = command.kind == CliCommandKind::Detect || command.kind == CliCommandKind::Read ||
                             command.kind == CliCommandKind::Write || command.kind == CliCommandKind::Erase;
    return movesBlocks && (command.all || !command.port.moreDevices.empty());
}

std::optional<int> RunManyCarts(const CliCommand& command, CliIo& io, const RunFiles& files)
{
    if (const auto refusal = ManyCartsRefusal(command, io)) {
        io.err << PrintableLine(Diagnostic(*refusal)) << "\nTry 'zrcart --help' for more.\n";
        io.err.flush();
        return kExitUsage;
    }
    std::vector<std::unique_ptr<Cart>> carts;
    try {
        carts = ChooseCarts(command, io);
    } catch (const std::exception& e) {
        io.err << PrintableLine(Diagnostic(e.what())) << '\n';
        io.err.flush();
        return kExitNotDone;
    }
    if (carts.empty())
        return std::nullopt;

    // The lists of known dumps are read once, for every cart; one asked for that does not read stops them all.
    const LoadedKnownDumps loaded =
        command.kind == CliCommandKind::Read
            ? LoadCommandKnownDumps(command, io, [&io](const std::string& line) { io.err << PrintableLine(Diagnostic(line)) << '\n'; })
            : LoadedKnownDumps();
    if (!loaded.givenUnread.empty()) {
        io.err << Diagnostic("nothing was read") << '\n';
        io.err.flush();
        return kExitNotDone;
    }

    std::vector<std::string> locations;
    for (const auto& cart : carts)
        locations.push_back(cart->location);
    const bool bars = io.errIsTerminal && io.errMovesCursor;
    SharedStream out(io.out, locations, false, {});
    SharedStream err(io.err, locations, bars, io.errColumns);
    DumpNameClaims claims;
    CartSinks shared;
    shared.errIsTerminal = bars;
    shared.cancelAll = io.cancel;
    shared.claims = &claims;
    shared.lists = &loaded.lists;

    std::vector<std::thread> threads;
    threads.reserve(carts.size());
    for (std::size_t i = 0; i < carts.size(); ++i)
        threads.emplace_back(
            [&, i] { RunCart(*carts[i], i, command, io, files, out, err, shared); });
    for (std::thread& thread : threads)
        thread.join();
    err.EndBars();

    std::size_t done = 0;
    for (const auto& cart : carts)
        done += cart->portError.empty() && cart->outcome.status == kExitDone ? 1 : 0;
    io.err << Diagnostic(std::to_string(done) + " of " + std::to_string(carts.size()) + " carts done") << '\n';
    for (const auto& cart : carts)
        io.err << PrintableLine(SummaryLine(*cart)) << '\n';
    io.err.flush();
    return RunStatus(carts);
}

}  // namespace zr
