/*
 * Reads the size text first as a plain number through TextToInt, and only when that throws as a
 * count with a unit. UnitBits works in bits, so that bit and byte units share one table, and
 * CliSizeText turns its result into bytes. The first error's message is kept, to be thrown if
 * neither form fits.
 */
#include "cli/size_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/text_to_int.h"

namespace zr {
namespace {

struct Unit {
    std::string_view name;  // lower case
    std::int64_t bitsPerCount;
};

constexpr std::int64_t kKibiBits = 1024 * 8;
constexpr std::array kUnits = {
    Unit{"k", kKibiBits},       Unit{"kib", kKibiBits},       Unit{"kbit", 1024},
    Unit{"m", kKibiBits * 1024}, Unit{"mib", kKibiBits * 1024}, Unit{"mbit", 1024 * 1024},
};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The bits of "<decimal><unit>"; nullopt when the text is not of that form.
std::optional<std::int64_t> UnitBits(std::string_view text)
{
    // A unit must follow the digits at once: "K" and "512" end here, and "4 K" fails below because
    // its unit is " k".
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos)
        return std::nullopt;
    const std::string unit = Lower(text.substr(digits));
    const auto found = std::find_if(kUnits.begin(), kUnits.end(), [&](const Unit& u) { return u.name == unit; });
    if (found == kUnits.end())
        return std::nullopt;
    std::int64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, count);
    // Past 2^32 counts no unit gives a size the box takes; say so below.
    if (ec != std::errc() || end != text.data() + digits || count > (std::int64_t{1} << 32))
        return std::int64_t{1} << 62;  // too large, and whole bytes
    // Cannot overflow: 2^32 counts of the largest unit, 2^23 bits, are 2^55.
    return count * found->bitsPerCount;
}

}  // namespace

std::string CliSizeText(std::string_view text)
{
    std::string conversionError;
    try {
        TextToInt(text);
        return std::string(text);
    } catch (const ConversionError& e) {
        conversionError = e.what();
    }
    // For a text of blanks only the search gives npos; min makes that the size, since substr would
    // throw past the end.
    const std::string_view trimmed = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    if (const auto bits = UnitBits(trimmed)) {
        // "64Mbit" is 64 * 1048576 = 67108864 bits, so 8388608 bytes.
        const std::int64_t bytes = *bits / 8;
        if (*bits % 8 != 0)
            throw std::invalid_argument("--size " + std::string(text) + " is not a whole number of bytes");
        if (bytes > std::numeric_limits<std::int32_t>::max())
            throw std::invalid_argument("--size " + std::string(text) + " is more than 2 GiB, beyond what the size box takes");
        return std::to_string(bytes);
    }
    throw std::invalid_argument(conversionError + "; --size takes " + std::string(kSizeFormsText));
}

}  // namespace zr
