/*
 * Turns fault texts into Fault values and decides, call by call, which of them take effect.
 * TakeCall advances the one counter that the numbered faults are compared with, and Limit then
 * works on that same call number. The other faults hold for the cart's whole life and are looked
 * up by kind. The questions that can make a fault take effect also write its trace line, so asking
 * twice traces twice.
 */
#include "sim/sim_faults.h"

#include <algorithm>

#include "link/protocol.h"
#include "sim/sim_trace.h"

namespace zr::sim {

namespace {

// A transfer of 100 bytes or fewer passes whole, even when a short fault is due.
constexpr std::size_t kShortBytes = 100;

}  // namespace

std::optional<Fault> ParseFault(std::string_view text)
{
    struct Simple {
        std::string_view name;
        FaultKind kind;
    };
    static constexpr Simple kSimple[] = {{"absent", FaultKind::Absent},
                                         {"pipe-in-only", FaultKind::PipeInOnly},
                                         {"echo-corrupt", FaultKind::EchoCorrupt},
                                         {"erase-never", FaultKind::EraseNever}};
    static constexpr Simple kCounted[] = {
        {"unplug", FaultKind::Unplug}, {"short", FaultKind::Short}, {"stall", FaultKind::Stall}};
    // These names must match the whole text, so "absent@3" is not taken here, and it fails below
    // because absent is not a counted name.
    for (const auto& s : kSimple)
        if (text == s.name)
            return Fault{s.kind, 0};
    const auto at = text.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto name = text.substr(0, at);
    const auto number = text.substr(at + 1);
    // Eighteen digits always fit in 64 bits, so the sum below cannot overflow.
    if (number.empty() || number.size() > 18)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "short@12" n goes 0, 1, 12.
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Calls are numbered from 1, so no call could be number 0.
    if (n == 0)
        return std::nullopt;
    for (const auto& s : kCounted)
        if (name == s.name)
            return Fault{s.kind, n};
    return std::nullopt;
}

std::string FaultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Absent: return "absent";
    case FaultKind::PipeInOnly: return "pipe-in-only";
    case FaultKind::EchoCorrupt: return "echo-corrupt";
    case FaultKind::Unplug: return "unplug";
    case FaultKind::Short: return "short";
    case FaultKind::Stall: return "stall";
    case FaultKind::EraseNever: return "erase-never";
    }
    return "unknown";
}

Faults::Faults(std::vector<Fault> faults, Trace& trace) : faults_(std::move(faults)), trace_(trace) {}

bool Faults::Has(FaultKind kind) const
{
    return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.kind == kind; });
}

bool Faults::DueNow(FaultKind kind) const
{
    // Equality makes the fault last for one call: stall@3 hits the third call and the fourth goes
    // on.
    return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.kind == kind && f.at == calls_; });
}

bool Faults::Unplugged() const
{
    // Unlike the others, an unplug lasts: with unplug@3 two calls go through, and the third and
    // all later ones fail.
    return std::any_of(faults_.begin(), faults_.end(),
                       [&](const Fault& f) { return f.kind == FaultKind::Unplug && calls_ >= f.at; });
}

void Faults::Fired(FaultKind kind) { trace_.Line("fault " + FaultName(kind)); }

bool Faults::Present() const { return !Has(FaultKind::Absent) && !Unplugged(); }

bool Faults::RefusesOpen(std::string_view suffix)
{
    // One fault at most is named, the first that applies in this order.
    std::optional<FaultKind> fault;
    if (Has(FaultKind::Absent))
        fault = FaultKind::Absent;
    else if (Unplugged())
        fault = FaultKind::Unplug;
    else if (suffix == kPipeOutSuffix && Has(FaultKind::PipeInOnly))
        fault = FaultKind::PipeInOnly;
    if (fault)
        Fired(*fault);
    return fault.has_value();
}

PortError Faults::TakeCall()
{
    ++calls_;
    // Checked before the stall, so a call that is due for both fails as disconnected at once
    // instead of waiting out its timeout.
    if (Unplugged()) {
        Fired(FaultKind::Unplug);
        return PortError::Disconnected;
    }
    if (DueNow(FaultKind::Stall)) {
        Fired(FaultKind::Stall);
        return PortError::Timeout;
    }
    return PortError::None;
}

std::size_t Faults::Limit(std::size_t n)
{
    if (DueNow(FaultKind::Short) && n > kShortBytes) {
        Fired(FaultKind::Short);
        return kShortBytes;
    }
    return n;
}

bool Faults::CorruptsEcho()
{
    if (!Has(FaultKind::EchoCorrupt))
        return false;
    Fired(FaultKind::EchoCorrupt);
    return true;
}

bool Faults::ErasesNever()
{
    if (!Has(FaultKind::EraseNever))
        return false;
    Fired(FaultKind::EraseNever);
    return true;
}

}  // namespace zr::sim
