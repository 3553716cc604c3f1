#include "sim/sim_cart.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/hex.h"
#include "link/protocol.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/path.h"

namespace zr::sim {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kFrame = 1ms;
constexpr std::size_t kPacketsPerFrame = 19;
constexpr std::size_t kShortBytes = 100;

// Full-speed bulk: a transfer takes whole 1 ms frames, 19 packets of 64 bytes each at most.
Clock::Duration FullSpeedTime(std::size_t bytes)
{
    const std::size_t packets = std::max<std::size_t>(1, (bytes + PacketSize - 1) / PacketSize);
    const std::size_t frames = (packets + kPacketsPerFrame - 1) / kPacketsPerFrame;
    return kFrame * static_cast<long long>(frames);
}

std::string ByteText(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

// One memory: a plain buffer, or a file mapped shared so that every write lands in it.
class Memory {
public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    void InMemory(std::size_t size, void (*fill)(std::span<std::uint8_t>))
    {
        // Every run starts by filling 8 MiB: the pages come in one go rather
        // than a fault each, and are written once, by the fill.
        if (!mapping_.MapMemory(size))
            throw std::bad_alloc();
        data_ = mapping_.Data();
        size_ = size;
        fill(Span());
    }

    void InFile(const std::filesystem::path& file, std::size_t size, void (*fill)(std::span<std::uint8_t>))
    {
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        if (!exists) {
            // Build the new file aside and rename it, so a crash never leaves a half-filled image.
            const auto temp = std::filesystem::path(file).concat(".new");
            platform::File fd = platform::File::CreateForUpdate(platform::Utf8FromPath(temp));
            if (!fd.IsOpen())
                Fail(temp, platform::LastErrorText());
            const auto failAside = [&](const std::string& why) {
                mapping_.Unmap();
                fd.Close();
                std::error_code ignored;
                std::filesystem::remove(temp, ignored);
                Fail(file, why);
            };
            // The space is taken now: a full disk found by a store into the map would be a SIGBUS.
            if (!fd.Reserve(size))
                failAside(Reserving(size));
            if (!Map(fd, size))
                failAside(platform::LastErrorText());
            fill(Span());
            if (!mapping_.Flush())
                failAside(platform::LastErrorText());
            std::filesystem::rename(temp, file, ec);
            if (ec)
                failAside(ec.message());
            return;
        }
        platform::File fd = platform::File::OpenForUpdate(platform::Utf8FromPath(file));
        if (!fd.IsOpen())
            Fail(file, platform::LastErrorText());
        const platform::FileKind kind = fd.Kind();
        const auto actual = fd.Size();
        if (kind != platform::FileKind::Regular || !actual || *actual != size) {
            if (kind != platform::FileKind::Regular)
                Fail(file, "not a regular file");
            Fail(file, "is " + std::to_string(actual.value_or(0)) + " bytes, but must be exactly " +
                           std::to_string(size) + " bytes");
        }
        // A sparse file (made by truncate, say) gets its blocks now, not at the first write.
        if (!fd.Reserve(size))
            Fail(file, Reserving(size));
        if (!Map(fd, size))
            Fail(file, platform::LastErrorText());
    }

    std::span<std::uint8_t> Span() { return {data_, size_}; }
    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

private:
    // Right after the failed reservation, while the platform's reason is still the last one.
    static std::string Reserving(std::size_t size)
    {
        return "cannot reserve its " + std::to_string(size) + " bytes (" + platform::LastErrorText() + ")";
    }

    [[noreturn]] static void Fail(const std::filesystem::path& file, const std::string& why)
    {
        throw std::runtime_error("simulated cart: " + platform::Utf8FromPath(file) + ": " + why);
    }

    // False (the platform's last error says why) when the map cannot be made.
    bool Map(const platform::File& fd, std::size_t size)
    {
        if (!mapping_.Map(fd, size))
            return false;
        data_ = mapping_.Data();
        size_ = size;
        return true;
    }

    platform::FileMapping mapping_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

void FillRows(std::span<std::uint8_t> memory, std::string_view label)
{
    // Each 16-byte row: its own address (big-endian, so a hex dump reads it) and a 12-character label.
    std::uint8_t row[16];
    for (std::size_t i = 0; i < 12; ++i)
        row[4 + i] = static_cast<std::uint8_t>(i < label.size() ? label[i] : ' ');
    std::uint8_t* out = memory.data();
    const std::size_t rows = memory.size() / 16;
    // Straight into the memory, not through row: 8 MiB at the start of every run.
    for (std::size_t r = 0; r < rows; ++r, out += 16) {
        const auto address = static_cast<std::uint32_t>(r * 16);
        out[0] = static_cast<std::uint8_t>(address >> 24);
        out[1] = static_cast<std::uint8_t>(address >> 16);
        out[2] = static_cast<std::uint8_t>(address >> 8);
        out[3] = static_cast<std::uint8_t>(address);
        std::memcpy(out + 4, row + 4, 12);
    }
}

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
    for (const auto& s : kSimple)
        if (text == s.name)
            return Fault{s.kind, 0};
    const auto at = text.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto name = text.substr(0, at);
    const auto number = text.substr(at + 1);
    if (number.empty() || number.size() > 18)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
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

std::optional<Timing> ParseTiming(std::string_view text)
{
    if (text == "none")
        return Timing::None;
    if (text == "fullspeed")
        return Timing::FullSpeed;
    return std::nullopt;
}

struct SimCart::Impl {
    explicit Impl(SimOptions o) : options(std::move(o)), clock(options.clock ? *options.clock : SystemClock()) {}

    bool Has(FaultKind kind) const
    {
        return std::any_of(options.faults.begin(), options.faults.end(), [&](const Fault& f) { return f.kind == kind; });
    }
    // The fault of this kind due at transfer call n, if any.
    bool DueAt(FaultKind kind, std::uint64_t n) const
    {
        return std::any_of(options.faults.begin(), options.faults.end(),
                           [&](const Fault& f) { return f.kind == kind && f.at == n; });
    }
    bool Unplugged() const
    {
        return std::any_of(options.faults.begin(), options.faults.end(), [&](const Fault& f) {
            return f.kind == FaultKind::Unplug && transfers >= f.at;
        });
    }

    void TraceLine(std::string_view line)
    {
        if (!trace.IsOpen())
            return;
        // One write a line: each lands whole, and nothing waits in a buffer if the program dies.
        std::string text(line);
        text += '\n';
        (void)trace.WriteAll(text.data(), text.size());
    }
    void TraceTransfer(std::string_view dir, const std::uint8_t* data, std::size_t n)
    {
        if (!trace.IsOpen())
            return;
        std::string line(dir);
        line += ' ';
        line += std::to_string(n);
        if (n > 0) {
            line += ' ';
            line += HexOf(data, n);
        }
        TraceLine(line);
    }
    void Error(std::string what)
    {
        TraceLine("error " + what);
        errors.push_back(std::move(what));
    }
    void FaultFired(FaultKind kind) { TraceLine("fault " + FaultName(kind)); }

    bool EraseRunning() const
    {
        return eraseStarted && (eraseForever || clock.Now() < eraseEnd);
    }
    // A finished ROM erase takes effect the first time anyone looks.
    void Settle()
    {
        if (eraseStarted && !EraseRunning()) {
            std::fill_n(rom.Data(), rom.Size(), std::uint8_t{0xFF});
            eraseStarted = false;
        }
    }

    // Serves the command's payload: a ToCart command takes it from in, a FromCart one fills out.
    void Execute(const CommandInfo& info, const std::uint8_t* in, std::uint8_t* out)
    {
        switch (info.command) {
        case CmdSetAddress:
            address = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                      static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
            break;
        case CmdEchoWrite: std::copy_n(in, PacketSize, echo.begin()); break;
        case CmdEchoRead:
            std::copy_n(echo.begin(), PacketSize, out);
            if (Has(FaultKind::EchoCorrupt)) {
                FaultFired(FaultKind::EchoCorrupt);
                out[PacketSize / 2] ^= 0x01;
            }
            break;
        case CmdReadRom:
            if (EraseRunning()) {
                // The chip answers with its busy status while erasing, never a blank byte.
                for (std::size_t i = 0; i < BlockSize; ++i)
                    out[i] = (i & 1) ? 0x55 : 0x00;
                Advance(rom.Size());
            } else {
                Block(rom, out, nullptr, false);
            }
            break;
        case CmdReadSram: Block(sram, out, nullptr, false); break;
        case CmdWriteRom:
            if (EraseRunning())
                Advance(rom.Size());
            else
                Block(rom, nullptr, in, true);
            break;
        case CmdWriteSram: Block(sram, nullptr, in, false); break;
        case CmdEraseRom:
            if (EraseRunning())
                break;  // already erasing: the chip ignores another erase
            if (Has(FaultKind::EraseNever)) {
                FaultFired(FaultKind::EraseNever);
                eraseForever = true;
            }
            eraseStarted = true;
            eraseEnd = clock.Now() + options.eraseTime;
            Settle();
            break;
        case CmdEraseSram: std::fill_n(sram.Data(), sram.Size(), std::uint8_t{0xFF}); break;
        default: break;
        }
    }

    void Advance(std::size_t memorySize)
    {
        address = static_cast<std::uint32_t>((address % memorySize + BlockSize) % memorySize);
    }

    // One block at the current address, wrapping byte by byte at the memory's end.
    void Block(Memory& memory, std::uint8_t* out, const std::uint8_t* in, bool nor)
    {
        const std::size_t size = memory.Size();
        std::uint8_t* data = memory.Data();
        std::size_t at = address % size;
        if (at + BlockSize <= size) {
            std::uint8_t* here = data + at;
            if (out)
                std::memcpy(out, here, BlockSize);
            else if (!in)
                return;
            else if (nor)
                for (std::size_t i = 0; i < BlockSize; ++i)
                    here[i] &= in[i];  // NOR flash: programming only clears bits
            else
                std::memcpy(here, in, BlockSize);
            Advance(size);
            return;
        }
        for (std::size_t i = 0; i < BlockSize; ++i) {
            if (out)
                out[i] = data[at];
            else if (nor)
                data[at] &= in[i];  // NOR flash: programming only clears bits
            else
                data[at] = in[i];
            at = at + 1 == size ? 0 : at + 1;
        }
        Advance(size);
    }

    // Waits as the full-speed link would; counts the model whatever the timing.
    void Pace(std::size_t bytes)
    {
        const Clock::Duration t = FullSpeedTime(bytes);
        modelled += t;
        if (options.timing != Timing::FullSpeed)
            return;
        const Clock::Duration now = clock.Now();
        // A host that comes back within a frame of the previous transfer goes on
        // in the next free frame, so back-to-back transfers take their frames
        // alone (3 ms a block) and a sleep that woke late, the emulation's own
        // lateness, costs the host nothing. After a longer pause a transfer
        // waits for the next frame boundary.
        const Clock::Duration start = paced && now - returnedAt < kFrame
                                          ? deadline
                                          : ((now + kFrame - Clock::Duration(1)) / kFrame) * kFrame;
        deadline = start + t;
        if (deadline > now)
            clock.SleepFor(deadline - now);
        returnedAt = clock.Now();
        paced = true;
    }

    // The checks every transfer call makes before it reaches the firmware.
    // Returns a failed result when a fault takes the call.
    std::optional<SimTransfer> Intercept(std::string_view dir, Clock::Duration timeout)
    {
        ++transfers;
        if (Unplugged()) {
            FaultFired(FaultKind::Unplug);
            pending.reset();
            TraceTransfer(dir, nullptr, 0);
            return SimTransfer{false, 0, PortError::Disconnected};
        }
        if (DueAt(FaultKind::Stall, transfers)) {
            FaultFired(FaultKind::Stall);
            clock.SleepFor(timeout);
            pending.reset();  // the host gave up on this exchange
            TraceTransfer(dir, nullptr, 0);
            return SimTransfer{false, 0, PortError::Timeout};
        }
        return std::nullopt;
    }

    std::size_t Limit(std::size_t n)
    {
        if (DueAt(FaultKind::Short, transfers) && n > kShortBytes) {
            FaultFired(FaultKind::Short);
            return kShortBytes;
        }
        return n;
    }

    SimTransfer Out(const std::uint8_t* src, std::size_t n, Clock::Duration timeout)
    {
        if (auto failed = Intercept("OUT", timeout))
            return *failed;
        Settle();
        const std::size_t moved = Limit(n);
        Pace(moved);
        TraceTransfer("OUT", src, moved);
        Accept(src, moved);
        return SimTransfer{true, moved, PortError::None};
    }

    // The firmware's view of bytes arriving on the OUT pipe.
    void Accept(const std::uint8_t* src, std::size_t n)
    {
        if (pending && pending->direction == PayloadDirection::FromCart) {
            Error(std::string(pending->name) + " expects its payload on the IN pipe, got OUT " + std::to_string(n));
            pending.reset();
            // A lone byte is taken as the next command: the host has given up on the read.
            if (n != 1)
                return;
        }
        if (pending) {
            const CommandInfo info = *pending;
            pending.reset();
            if (n != info.payload) {
                Error("payload of wrong size for " + std::string(info.name) + ": " + std::to_string(n) +
                      " bytes, expected " + std::to_string(info.payload));
                return;
            }
            Execute(info, src, nullptr);
            return;
        }
        if (n == 1) {
            if (const auto info = FindCommand(src[0]))
                pending = info;
            else
                Error("unknown command " + ByteText(src[0]));
            return;
        }
        if (n > 1) {
            if (const auto info = FindCommand(src[0]); info && n == 1 + info->payload) {
                Error("command byte joined to its payload: " + std::string(info->name) + " in one OUT of " +
                      std::to_string(n));
                return;
            }
        }
        Error("payload with no command: OUT " + std::to_string(n));
    }

    SimTransfer In(std::uint8_t* dst, std::size_t n, Clock::Duration timeout)
    {
        if (auto failed = Intercept("IN", timeout))
            return *failed;
        Settle();
        // Nothing to send: the device would only NAK until the host gives up.
        auto nothing = [&](std::string what) {
            clock.SleepFor(timeout);
            TraceTransfer("IN", nullptr, 0);
            Error(std::move(what));
            return SimTransfer{false, 0, PortError::Timeout};
        };
        if (!pending)
            return nothing("IN with no command: IN " + std::to_string(n));
        const CommandInfo info = *pending;
        pending.reset();
        if (info.direction == PayloadDirection::ToCart)
            return nothing(std::string(info.name) + " expects its payload on the OUT pipe, got IN " +
                           std::to_string(n));
        if (n != info.payload) {
            TraceTransfer("IN", nullptr, 0);
            Error("payload of wrong size for " + std::string(info.name) + ": IN " + std::to_string(n) +
                  " bytes, expected " + std::to_string(info.payload));
            return SimTransfer{false, 0, PortError::Other};
        }
        const std::size_t moved = Limit(n);
        if (moved == n) {
            Execute(info, nullptr, dst);
        } else {
            // A short read leaves the rest of the host's buffer as it was.
            Execute(info, nullptr, scratch.data());
            std::copy_n(scratch.begin(), moved, dst);
        }
        Pace(moved);
        TraceTransfer("IN", dst, moved);
        return SimTransfer{true, moved, PortError::None};
    }

    SimOptions options;
    Clock& clock;
    Memory rom;
    Memory sram;
    platform::File trace;
    std::vector<std::string> errors;
    std::optional<CommandInfo> pending;
    std::array<std::uint8_t, PacketSize> echo{};
    std::array<std::uint8_t, BlockSize> scratch{};
    std::uint32_t address = 0;
    std::uint64_t transfers = 0;
    bool eraseStarted = false;
    bool eraseForever = false;
    Clock::Duration eraseEnd{};
    Clock::Duration modelled{};
    Clock::Duration deadline{};    // where the last paced transfer ended
    Clock::Duration returnedAt{};  // when its call returned
    bool paced = false;
    int openIn = 0;
    int openOut = 0;
};

SimCart::SimCart(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options)))
{
    Impl& s = *impl_;
    if (s.options.folder) {
        std::error_code ec;
        std::filesystem::create_directories(*s.options.folder, ec);
        if (ec)
            throw std::runtime_error("simulated cart: cannot create folder " + platform::Utf8FromPath(*s.options.folder) + ": " +
                                     ec.message());
        s.rom.InFile(*s.options.folder / kRomFileName, kRomSize, &FillDemoRom);
        s.sram.InFile(*s.options.folder / kSramFileName, kSramSize, &FillDemoSram);
    } else {
        s.rom.InMemory(std::max<std::size_t>(s.options.romSize, 1), &FillDemoRom);
        s.sram.InMemory(std::max<std::size_t>(s.options.sramSize, 1), &FillDemoSram);
    }
    if (s.options.traceFile) {
        s.trace = platform::File::Create(platform::Utf8FromPath(*s.options.traceFile), false);
        if (!s.trace.IsOpen())
            throw std::runtime_error("simulated cart: cannot write trace file " +
                                     platform::Utf8FromPath(*s.options.traceFile) + ": " + platform::LastErrorText());
    }
}

SimCart::~SimCart() = default;

bool SimCart::Present() const
{
    return !impl_->Has(FaultKind::Absent) && !impl_->Unplugged();
}

bool SimCart::OpenPipe(std::string_view suffix)
{
    Impl& s = *impl_;
    const std::string name(suffix);
    bool ok = suffix == kPipeInSuffix || suffix == kPipeOutSuffix;
    if (ok && s.Has(FaultKind::Absent)) {
        s.FaultFired(FaultKind::Absent);
        ok = false;
    } else if (ok && s.Unplugged()) {
        s.FaultFired(FaultKind::Unplug);
        ok = false;
    } else if (ok && suffix == kPipeOutSuffix && s.Has(FaultKind::PipeInOnly)) {
        s.FaultFired(FaultKind::PipeInOnly);
        ok = false;
    }
    s.TraceLine("open " + name + (ok ? " ok" : " fail"));
    if (ok)
        ++(suffix == kPipeInSuffix ? s.openIn : s.openOut);
    return ok;
}

void SimCart::ClosePipe(std::string_view suffix)
{
    Impl& s = *impl_;
    s.TraceLine("close " + std::string(suffix));
    int& count = suffix == kPipeInSuffix ? s.openIn : s.openOut;
    if ((suffix == kPipeInSuffix || suffix == kPipeOutSuffix) && count > 0)
        --count;
}

int SimCart::OpenPipeCount(std::string_view suffix) const
{
    if (suffix == kPipeInSuffix)
        return impl_->openIn;
    if (suffix == kPipeOutSuffix)
        return impl_->openOut;
    return 0;
}

SimTransfer SimCart::Out(const std::uint8_t* src, std::size_t n, Clock::Duration timeout)
{
    return impl_->Out(src, n, timeout);
}

SimTransfer SimCart::In(std::uint8_t* dst, std::size_t n, Clock::Duration timeout)
{
    return impl_->In(dst, n, timeout);
}

std::span<std::uint8_t> SimCart::Rom()
{
    impl_->Settle();
    return impl_->rom.Span();
}

std::span<std::uint8_t> SimCart::Sram() { return impl_->sram.Span(); }

bool SimCart::EraseInProgress() const { return impl_->EraseRunning(); }

std::uint64_t SimCart::TransferCount() const { return impl_->transfers; }

Clock::Duration SimCart::ModelledLinkTime() const { return impl_->modelled; }

const std::vector<std::string>& SimCart::ProtocolErrors() const { return impl_->errors; }

Clock& SimCart::GetClock() const { return impl_->clock; }

void SimCart::Trace(std::string_view line) { impl_->TraceLine(line); }

void SimCart::FillDemoRom(std::span<std::uint8_t> rom)
{
    FillRows(rom, kDemoTitle);
    if (rom.size() >= TitleAddress + TitleLength) {
        for (std::size_t i = 0; i < TitleLength; ++i)
            rom[TitleAddress + i] = static_cast<std::uint8_t>(i < kDemoTitle.size() ? kDemoTitle[i] : ' ');
    }
}

void SimCart::FillDemoSram(std::span<std::uint8_t> sram) { FillRows(sram, "ZR DEMO SRAM"); }

}  // namespace zr::sim
