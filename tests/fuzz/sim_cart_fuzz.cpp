// The simulated cart's firmware fed arbitrary traffic: it never crashes, and
// without faults every breach of the protocol is recorded, exactly once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "fuzz_check.h"
#include "link/protocol.h"
#include "sim/sim_cart.h"

namespace {

using namespace std::chrono_literals;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    std::size_t Count(std::size_t limit)
    {
        const std::size_t n = static_cast<std::size_t>(Byte()) << 8 | Byte();
        return n % (limit + 1);
    }
    // Up to n bytes of the input itself, zeros after its end.
    std::vector<std::uint8_t> Bytes(std::size_t n)
    {
        std::vector<std::uint8_t> out(n, 0);
        const std::size_t take = std::min(n, size_ - std::min(at_, size_));
        std::copy_n(data_ + at_, take, out.begin());
        at_ += take;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Which exchanges the protocol allows, from the command table alone: a
// command byte in one OUT, then its payload in one transfer of its size and
// direction.
class ProtocolModel {
public:
    // How many errors this OUT must record.
    int Out(std::size_t n, std::uint8_t first)
    {
        if (pending_ && pending_->direction == zr::PayloadDirection::FromCart) {
            pending_.reset();
            if (n != 1)
                return 1;
            return 1 + Out(n, first);  // the lone byte starts a new command
        }
        if (pending_) {
            const auto info = *pending_;
            pending_.reset();
            return n == info.payload ? 0 : 1;
        }
        if (n == 1) {
            pending_ = zr::FindCommand(first);
            return pending_ ? 0 : 1;
        }
        return 1;
    }
    // How many errors this IN must record, and whether it delivers.
    int In(std::size_t n, bool& delivers)
    {
        const auto info = pending_;
        pending_.reset();
        delivers = info && info->direction == zr::PayloadDirection::FromCart && n == info->payload;
        return delivers ? 0 : 1;
    }

private:
    std::optional<zr::CommandInfo> pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    zr::ManualClock clock;
    zr::sim::SimOptions options;
    options.clock = &clock;
    options.eraseTime = 3s;
    // Small memories keep a run cheap; a block still wraps at their ends.
    options.romSize = 3 * zr::BlockSize + 100;
    options.sramSize = zr::BlockSize + 7;
    const std::uint8_t faultByte = input.Byte();
    const bool faulty = faultByte & 1;
    if (faulty) {
        const auto kind = static_cast<zr::sim::FaultKind>((faultByte >> 1) % 7);
        options.faults.push_back({kind, static_cast<std::uint64_t>(input.Byte() % 16 + 1)});
    }
    zr::sim::SimCart cart(options);
    ProtocolModel model;

    constexpr std::size_t kLargest = 2 * zr::BlockSize + 1;
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        const std::size_t before = cart.ProtocolErrors().size();
        switch (op % 6) {
        case 0:
        case 1: {
            // A command byte alone, most often: the traffic worth exploring.
            const std::size_t n = op % 6 == 0 ? 1 : input.Count(kLargest);
            const auto bytes = input.Bytes(n);
            const auto r = cart.Out(bytes.data(), n, 100ms);
            ZR_FUZZ_CHECK(r.bytes <= n && (r.ok || r.bytes == 0));
            if (!faulty) {
                ZR_FUZZ_CHECK(r.ok && r.bytes == n);
                const int errors = model.Out(n, n > 0 ? bytes[0] : 0);
                ZR_FUZZ_CHECK(cart.ProtocolErrors().size() == before + static_cast<std::size_t>(errors));
            }
            break;
        }
        case 2: {
            const std::size_t n = input.Count(kLargest);
            std::vector<std::uint8_t> buffer(n, 0xA5);
            const auto r = cart.In(buffer.data(), n, 100ms);
            ZR_FUZZ_CHECK(r.bytes <= n && (r.ok || r.bytes == 0));
            if (!faulty) {
                bool delivers = false;
                const int errors = model.In(n, delivers);
                ZR_FUZZ_CHECK(r.ok == delivers && (!r.ok || r.bytes == n));
                ZR_FUZZ_CHECK(cart.ProtocolErrors().size() == before + static_cast<std::size_t>(errors));
            }
            break;
        }
        case 3:
            clock.Advance(std::chrono::milliseconds(input.Byte()) * 20);
            break;
        case 4: {
            const std::string_view suffixes[] = {zr::kPipeInSuffix, zr::kPipeOutSuffix, "\\PIPE02", ""};
            const auto suffix = suffixes[input.Byte() % 4];
            if (op & 0x80)
                cart.ClosePipe(suffix);
            else
                cart.OpenPipe(suffix);
            ZR_FUZZ_CHECK(cart.OpenPipeCount(suffix) >= 0);
            break;
        }
        case 5:
            // What tests and the demo look at, at any moment.
            ZR_FUZZ_CHECK(cart.Rom().size() == options.romSize && cart.Sram().size() == options.sramSize);
            (void)cart.EraseInProgress();
            (void)cart.Present();
            break;
        }
    }
    return 0;
}
