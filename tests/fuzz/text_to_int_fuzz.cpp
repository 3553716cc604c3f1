// TextToInt against a model written from its rules, not from its code.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_to_int.h"
#include "fuzz_check.h"

namespace {

// Blanks, a sign, "$" or "0x"/"0X" for hexadecimal, then digits only.
// Decimal: the value must fit a signed 32-bit integer. Hexadecimal: 32 bits,
// read as two's complement, and a minus sign negates that.
std::optional<std::int32_t> Model(std::string_view text)
{
    const auto start = text.find_first_not_of(' ');
    std::string_view rest = start == std::string_view::npos ? std::string_view() : text.substr(start);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (rest.starts_with("$")) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        rest.remove_prefix(2);
    }
    if (rest.empty())
        return std::nullopt;
    for (const char c : rest) {
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hexLetter))
            return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
    if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;  // beyond 64 bits is beyond 32 too
    if (base == 16) {
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    if (value > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto expected = Model(text);
    try {
        const std::int32_t got = zr::TextToInt(text);
        ZR_FUZZ_CHECK(expected.has_value());
        ZR_FUZZ_CHECK(got == *expected);
    } catch (const zr::ConversionError& e) {
        ZR_FUZZ_CHECK(!expected.has_value());
        // what() ends at a NUL in the text.
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        ZR_FUZZ_CHECK(std::string(e.what()) == message.substr(0, message.find('\0')));
    }
    return 0;
}
