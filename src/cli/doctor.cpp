#include "cli/doctor.h"

#include <algorithm>
#include <array>

#include "cli/list_carts.h"
#include "core/random.h"
#include "link/cart_link.h"
#include "link/protocol.h"

namespace zr {
namespace {

// The link's log lines are the doctor's to word: it keeps none of them.
class QuietLog final : public LogSink {
public:
    void LogLine(std::string_view) override {}
};

std::string Where(const std::string& path)
{
    if (const auto where = UsbLocationOf(path))
        return UsbLocationText(*where);
    return path;
}

const char* PipeName(bool in) { return in ? "\\PIPE00 (cart to host)" : "\\PIPE01 (host to cart)"; }

bool Fails(const std::vector<DiagnosisLine>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const DiagnosisLine& l) { return !l.ok; });
}

}  // namespace

DoctorReport DiagnoseCart(UsbPort& port)
{
    DoctorReport report;
    auto& lines = report.lines;

    const std::vector<std::string> carts = ListCartPaths(port);
    if (carts.empty()) {
        // The platform's lines, where it has any, say why in place of the general advice.
        const std::vector<DiagnosisLine> why = port.Diagnose("");
        lines.push_back({false, "no ZR USB FLASH Cart (USB 03eb:0004) is attached",
                         why.empty() ? "plug the cart in; try another cable (one made for charging only carries "
                                       "no data) and another USB port"
                                     : ""});
        lines.insert(lines.end(), why.begin(), why.end());
    } else {
        std::string found = "a ZR USB FLASH Cart (USB 03eb:0004) is attached at " + Where(carts.front());
        if (carts.size() > 1)
            found += " (the first of " + std::to_string(carts.size()) +
                     ", the one tried; --device picks another: see zrcart list)";
        lines.push_back({true, found, ""});
        const std::vector<DiagnosisLine> platform = port.Diagnose(carts.front());
        lines.insert(lines.end(), platform.begin(), platform.end());
        if (Fails(platform))
            return report;
    }

    QuietLog log;
    CartLink link(port, log);
    const bool connected = link.ConnectCart();
    if (carts.empty() && !connected)
        return report;  // nothing to open: the lines above say why
    if (!connected) {
        const bool inOpen = link.PipeIn() != kInvalidPipe;
        const bool outOpen = link.PipeOut() != kInvalidPipe;
        std::string text = inOpen || outOpen ? std::string("the pipe ") + PipeName(!inOpen) + " does not open"
                                             : std::string("the cart's pipes do not open");
        const std::string reason = port.LastErrorText();
        text += " (" + (reason.empty() ? std::string(PortErrorText(link.LastOpenError())) : reason) + ")";
        lines.push_back({false, text, OpenFailureAdvice(link.LastOpenError(), port, OpenAdviceFor::Doctor)});
        return report;
    }
    if (carts.empty())
        lines.push_back({true, "yet the fixed fallback path opens a cart", ""});
    lines.push_back({true, "both pipes open: \\PIPE00 (cart to host) and \\PIPE01 (host to cart)", ""});

    // The pattern a Detect sends first.
    RandomGenerator random;
    std::array<std::uint8_t, PacketSize> pattern;
    for (auto& byte : pattern)
        byte = static_cast<std::uint8_t>(random.RandomBelow(255));
    const EchoCheck echo = link.CheckEcho(pattern);
    const LinkTransfer& sent = echo.sent;
    const LinkTransfer& echoed = echo.echoed;
    if (!echo.same) {
        std::string text = "the echo test fails: ";
        if (!sent.Moved(PacketSize))
            text += std::string("the packet did not go out (") + PortErrorText(sent.error) + ")";
        else if (!echoed.Moved(PacketSize))
            text += std::string("the cart sent ") + std::to_string(echoed.bytes) + " of 64 bytes back" +
                    (echoed.ok ? "" : std::string(" (") + PortErrorText(echoed.error) + ")");
        else
            text += "the cart sent back other bytes (the first at byte " + std::to_string(echo.firstDifference) +
                    " of 64)";
        lines.push_back({false, text,
                         "replug the cart (a worn cable or a hub can garble it); if it keeps failing, try it "
                         "straight on the computer, then on another one"});
        return report;
    }
    lines.push_back({true, "the echo test passes: 64 bytes came back as sent", ""});

    bool whole = false;
    const std::string title = link.ReadCartTitle(&whole);
    if (!whole) {
        lines.push_back({false, "the title does not read", "replug the cart and try again"});
        return report;
    }
    lines.push_back({true, "the title reads: " + title, ""});
    report.detectWouldSucceed = true;
    return report;
}

std::string DoctorText(const DoctorReport& report)
{
    std::string text;
    for (const auto& line : report.lines) {
        text += line.ok ? "\u2713 " : "\u2717 ";
        text += line.text;
        text += '\n';
        if (!line.ok && !line.fix.empty())
            text += "  fix: " + line.fix + '\n';
    }
    text += report.detectWouldSucceed
                ? "zrcart doctor: the cart is seen; detect, read, write and erase can reach it\n"
                : "zrcart doctor: the cart is not seen; fix the first \u2717 above, then run zrcart doctor again\n";
    return text;
}

int RunDoctor(UsbPort& port, std::ostream& out)
{
    const DoctorReport report = DiagnoseCart(port);
    out << DoctorText(report);
    out.flush();
    return report.detectWouldSucceed ? 0 : 1;
}

}  // namespace zr
