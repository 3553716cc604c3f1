#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zr {

// The conversion error of TextToInt, shown by the window in its error box.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);
};

// The class library's text-to-integer rules: leading blanks, an optional sign,
// "$" or "0x" for hexadecimal (up to 32 bits, taken as signed); anything else,
// an empty text or a value beyond 32 bits throws ConversionError.
std::int32_t TextToInt(std::string_view text);

}  // namespace zr
