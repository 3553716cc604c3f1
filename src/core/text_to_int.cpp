/*
 * One left-to-right pass turns text into a signed 32-bit number: blanks, sign, prefix, then digits
 * up to the very end. The stages have a fixed order, so "-$5" is -5 while "$-5" fails. Whatever
 * breaks off the pass throws ConversionError, whose message quotes the entire text.
 */
#include "core/text_to_int.h"

namespace zr {

namespace {

std::string ConversionMessage(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 32);
    message.append(1, '\'').append(text).append("' is not a valid integer value");
    return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : std::runtime_error(ConversionMessage(text)) {}

std::int32_t TextToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Blanks, a sign or a prefix with nothing after them end here too, such as "-" or "0x".
    if (i == text.size())
        throw ConversionError(text);

    std::uint64_t value = 0;
    // A minus sign allows one more in decimal, so "-2147483648" reads but "2147483648" does not.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            throw ConversionError(text);
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so value enters the next step within 32 bits and the 64-bit
        // arithmetic cannot wrap, however long the text is.
        if (value > limit)
            throw ConversionError(text);
    }
    // Hexadecimal takes all 32 bits, so "$FFFFFFFF" is -1.
    const std::int64_t magnitude =
        hex ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) : static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace zr
