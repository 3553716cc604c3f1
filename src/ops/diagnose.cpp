#include "ops/diagnose.h"

#include <algorithm>
#include <array>

#include "core/random.h"
#include "link/cart_link.h"
#include "link/interface_path.h"
#include "link/protocol.h"

namespace zr {
namespace {

// The link's log lines are the diagnosis's to word: it keeps none of them.
class QuietLog final : public LogSink {
public:
    void LogLine(std::string_view) override {}
};

const char* PipeName(bool in) { return in ? "\\PIPE00 (cart to host)" : "\\PIPE01 (host to cart)"; }

bool Fails(const std::vector<DiagnosisLine>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const DiagnosisLine& l) { return !l.ok; });
}

// Whether a cart is listed, and the port's own checks of it; false when a step failed.
// Where a listed cart is plugged in ("bus B port P"), or its path when that does not say.
std::string Where(const std::string& path)
{
    if (const auto where = UsbLocationOf(path))
        return UsbLocationText(*where);
    return path;
}

bool FindCart(UsbPort& port, const std::vector<std::string>& carts,
              std::vector<DiagnosisLine>& steps)
{
    if (carts.empty()) {
        // The platform's lines, where it has any, say why in place of the general advice.
        const std::vector<DiagnosisLine> why = port.Diagnose("");
        steps.push_back({false, "no ZR USB FLASH Cart (USB 03eb:0004) is attached",
                         why.empty() ? "plug the cart in; try another cable (one made for charging only carries "
                                       "no data) and another USB port"
                                     : ""});
        steps.insert(steps.end(), why.begin(), why.end());
        return true;  // the fixed fallback path may still open one
    }
    std::string found = "a ZR USB FLASH Cart (USB 03eb:0004) is attached at " + Where(carts.front());
    if (carts.size() > 1)
        found += " (the first of " + std::to_string(carts.size()) +
                 ", the one tried; --device picks another: see zrcart list)";
    steps.push_back({true, found, ""});
    const std::vector<DiagnosisLine> platform = port.Diagnose(carts.front());
    steps.insert(steps.end(), platform.begin(), platform.end());
    return !Fails(platform);
}

// The pipes that did not open, and why.
DiagnosisLine PipesShut(const UsbPort& port, const CartLink& link)
{
    const bool inOpen = link.PipeIn() != kInvalidPipe;
    const bool outOpen = link.PipeOut() != kInvalidPipe;
    std::string text = inOpen || outOpen ? std::string("the pipe ") + PipeName(!inOpen) + " does not open"
                                         : std::string("the cart's pipes do not open");
    const std::string reason = port.LastErrorText();
    text += " (" + (reason.empty() ? std::string(PortErrorText(link.LastOpenError())) : reason) + ")";
    return {false, text, OpenFailureAdvice(link.LastOpenError(), port, OpenAdviceFor::Doctor)};
}

// The pattern a Detect sends first, and what came back.
DiagnosisLine EchoTest(CartLink& link)
{
    RandomGenerator random;
    std::array<std::uint8_t, PacketSize> pattern;
    for (auto& byte : pattern)
        byte = static_cast<std::uint8_t>(random.RandomBelow(255));
    const EchoCheck echo = link.CheckEcho(pattern);
    if (echo.same)
        return {true, "the echo test passes: 64 bytes came back as sent", ""};
    std::string text = "the echo test fails: ";
    if (!echo.sent.Moved(PacketSize))
        text += std::string("the packet did not go out (") + PortErrorText(echo.sent.error) + ")";
    else if (!echo.echoed.Moved(PacketSize))
        text += std::string("the cart sent ") + std::to_string(echo.echoed.bytes) + " of 64 bytes back" +
                (echo.echoed.ok ? "" : std::string(" (") + PortErrorText(echo.echoed.error) + ")");
    else
        text += "the cart sent back other bytes (the first at byte " + std::to_string(echo.firstDifference) +
                " of 64)";
    return {false, text,
            "replug the cart (a worn cable or a hub can garble it); if it keeps failing, try it "
            "straight on the computer, then on another one"};
}

// Once the pipes are open: the echo test, then the title.
void TalkToCart(CartLink& link, CartDiagnosis& diagnosis)
{
    diagnosis.steps.push_back(EchoTest(link));
    if (!diagnosis.steps.back().ok)
        return;
    bool whole = false;
    const std::string title = link.ReadCartTitle(&whole);
    if (!whole) {
        diagnosis.steps.push_back({false, "the title does not read", "replug the cart and try again"});
        return;
    }
    diagnosis.steps.push_back({true, "the title reads: " + title, ""});
    diagnosis.detectWouldSucceed = true;
}

}  // namespace

CartDiagnosis DiagnoseCart(UsbPort& port)
{
    CartDiagnosis diagnosis;
    const std::vector<std::string> carts = ListCartPaths(port);
    if (!FindCart(port, carts, diagnosis.steps))
        return diagnosis;

    QuietLog log;
    CartLink link(port, log);
    const bool connected = link.ConnectCart();
    if (carts.empty() && !connected)
        return diagnosis;  // nothing to open: the steps above say why
    if (!connected) {
        diagnosis.steps.push_back(PipesShut(port, link));
        return diagnosis;
    }
    if (carts.empty())
        diagnosis.steps.push_back({true, "yet the fixed fallback path opens a cart", ""});
    diagnosis.steps.push_back({true, "both pipes open: \\PIPE00 (cart to host) and \\PIPE01 (host to cart)", ""});
    TalkToCart(link, diagnosis);
    return diagnosis;
}

}  // namespace zr
