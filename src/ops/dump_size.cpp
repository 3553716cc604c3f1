#include "ops/dump_size.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "ops/image.h"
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
    return count * found->bitsPerCount;
}

// The --size text as the size box's text, or the usage error in *error.
std::string SizeBoxText(std::string_view text, std::string* error)
{
    std::string conversionError;
    try {
        TextToInt(text);
        return std::string(text);
    } catch (const ConversionError& e) {
        conversionError = e.what();
    }
    const std::string_view trimmed = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    const auto bits = UnitBits(trimmed);
    if (!bits)
        *error = conversionError + "; --size takes " + std::string(kSizeFormsText);
    else if (*bits % 8 != 0)
        *error = "--size " + std::string(text) + " is not a whole number of bytes";
    else if (*bits / 8 > std::numeric_limits<std::int32_t>::max())
        *error = "--size " + std::string(text) + " is more than 2 GiB, beyond what the size box takes";
    else
        return std::to_string(*bits / 8);
    return {};
}

// Where a size stands against the limits of a read.
enum class Fault { None, Negative, TooSmall, TooLarge };
Fault FaultOf(std::int32_t bytes)
{
    if (bytes < 0)
        return Fault::Negative;
    if (bytes >= 1 && bytes < kSmallestDumpSize)
        return Fault::TooSmall;
    return bytes > kLargestDumpSize ? Fault::TooLarge : Fault::None;
}

}  // namespace

DumpSize SizeBoxDumpSize(std::string_view text)
{
    DumpSize size;
    size.bytes = TextToInt(text);
    const std::string bytes = std::to_string(size.bytes);
    switch (FaultOf(size.bytes)) {
    case Fault::TooSmall:
        size.error = "Error: dump size " + bytes + " is too small; give 0 or at least " +
                     std::to_string(kSmallestDumpSize) + " bytes";
        break;
    case Fault::TooLarge:
        size.error = "Error: dump size " + bytes + " is too large; the largest is " +
                     std::to_string(kLargestDumpSize) + " bytes";
        break;
    default:
        break;  // a negative size reads nothing, as 0 does
    }
    return size;
}

DumpSizeArgument DefaultDumpSizeArgument(MemoryKind memory)
{
    if (memory == MemoryKind::Rom)
        return ParseDumpSizeArgument("auto", memory);
    return {std::to_string(MemorySpan(memory)), false, {}};
}

DumpSizeArgument ParseDumpSizeArgument(std::string_view text, MemoryKind memory)
{
    DumpSizeArgument argument;
    // The whole span, once; the game's size is found in what was read.
    if (text == "auto") {
        argument.sizeText = std::to_string(MemorySpan(memory));
        argument.wholeMemory = true;
        return argument;
    }
    argument.sizeText = SizeBoxText(text, &argument.error);
    if (!argument.error.empty())
        return argument;
    // The window reads a negative size as "nothing"; a script that passes one has a fault to hear of.
    const std::string given = "--size " + std::string(text);
    Fault fault = FaultOf(TextToInt(argument.sizeText));
    // Hexadecimal of 32 bits is taken as signed: 0x80000000 and up read as
    // negative, but the user wrote a size past the largest.
    if (fault == Fault::Negative && text.find('-') == std::string_view::npos)
        fault = Fault::TooLarge;
    switch (fault) {
    case Fault::Negative:
        argument.error =
            given + " is negative; give 0 or a size of at least " + std::to_string(kSmallestDumpSize) + " bytes";
        break;
    case Fault::TooSmall:
        argument.error =
            given + " is too small; give 0 or a size of at least " + std::to_string(kSmallestDumpSize) + " bytes";
        break;
    case Fault::TooLarge:
        argument.error = given + " is too large; the largest is " + std::to_string(kLargestDumpSize) + " bytes";
        break;
    case Fault::None:
        break;
    }
    return argument;
}

}  // namespace zr
