// The cart's title block, read by the link and made into the dump's default
// name: whatever the cart sends, the name is one harmless file name.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_name.h"
#include "fuzz_check.h"
#include "link/cart_link.h"
#include "link/log_sink.h"
#include "link/protocol.h"
#include "link/usb_port.h"
#include "platform/file_name_rules.h"

namespace {

// A cart whose every read delivers the block; every write goes through whole.
class BlockPort final : public zr::UsbPort {
public:
    explicit BlockPort(const std::vector<std::uint8_t>& block) : block_(block) {}
    std::vector<std::string> ListInterfacePaths() override { return {}; }
    zr::PipeHandle Open(const std::string&) override { return 1; }
    zr::TransferResult Read(zr::PipeHandle, std::uint8_t* dst, std::size_t n) override
    {
        const std::size_t moved = std::min(n, block_.size());
        std::copy_n(block_.begin(), moved, dst);
        return {true, moved, zr::PortError::None};
    }
    zr::TransferResult Write(zr::PipeHandle, const std::uint8_t*, std::size_t n) override
    {
        return {true, n, zr::PortError::None};
    }
    void Close(zr::PipeHandle) override {}
    zr::PortError LastOpenError() const override { return zr::PortError::None; }
    std::string LastErrorText() const override { return {}; }
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    const std::vector<std::uint8_t>& block_;
};

struct NoLog final : zr::LogSink {
    void LogLine(std::string_view) override {}
};

// The code points of valid UTF-8; a broken sequence breaks the property.
std::vector<std::uint32_t> CodePoints(std::string_view utf8)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            points.push_back(c);
            ++i;
            continue;
        }
        ZR_FUZZ_CHECK((c & 0xE0) == 0xC0 && c >= 0xC2 && i + 1 < utf8.size());
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        ZR_FUZZ_CHECK((next & 0xC0) == 0x80);
        points.push_back(static_cast<std::uint32_t>(c & 0x1F) << 6 | (next & 0x3F));
        i += 2;
    }
    return points;
}

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The block as the cart would fill it: the input, then zeros.
    std::vector<std::uint8_t> block(zr::BlockSize, 0);
    std::copy_n(data, std::min(size, block.size()), block.begin());
    BlockPort port(block);
    NoLog log;
    zr::CartLink link(port, log);
    bool whole = false;
    const std::string title = link.ReadCartTitle(&whole);
    ZR_FUZZ_CHECK(whole);

    ZR_FUZZ_CHECK(title.size() <= zr::TitleLength);
    ZR_FUZZ_CHECK(title.empty() || (!Blank(title.front()) && !Blank(title.back())));
    if (block[0] == 0xFF) {
        ZR_FUZZ_CHECK(title == "Empty");
    } else {
        // The title is the block's first bytes with the blanks trimmed off.
        const std::string_view raw(reinterpret_cast<const char*>(block.data()), zr::TitleLength);
        ZR_FUZZ_CHECK(raw.find(title) != std::string_view::npos);
    }

    for (const std::string_view extension : {".zr", ".ram"}) {
        const std::string name = zr::TitleFileName(title, extension);
        ZR_FUZZ_CHECK(name != "." && name != ".." && !name.empty());
        ZR_FUZZ_CHECK(name.ends_with(extension));
        // A title with nothing to show gets a visible name of its own.
        if (title.find_first_not_of(". ") == std::string::npos) {
            ZR_FUZZ_CHECK(name == std::string(zr::kUntitledFileStem) + std::string(extension));
            continue;
        }
        const auto points = CodePoints(name);
        // One character per title byte: nothing dropped, nothing merged; one
        // "_" more after a name the system keeps for a device.
        const std::size_t added = points.size() - title.size() - extension.size();
        ZR_FUZZ_CHECK(points.size() >= title.size() + extension.size() && added <= 1);
        ZR_FUZZ_CHECK(!zr::platform::ReservedFileName(name));
        const std::string_view invalid = zr::platform::InvalidFileNameCharacters();
        for (const std::uint32_t p : points) {
            ZR_FUZZ_CHECK(p != '/' && p != '\\');
            ZR_FUZZ_CHECK(p >= 0x80 || invalid.find(static_cast<char>(p)) == std::string_view::npos);
            ZR_FUZZ_CHECK(p >= 0x20 && !(p >= 0x7F && p < 0xA0));  // no C0, DEL or C1 control
        }
    }
    return 0;
}
