#include "core/option_text.h"

#include <stdexcept>
#include <string>

namespace zr {

namespace {

constexpr long long kMaxSeconds = 24 * 60 * 60;

}  // namespace

bool OptionValue(std::string_view arg, std::string_view name, std::string_view& value)
{
    // The size test comes first, so that arg[name.size()] exists; "name=" matches with an empty
    // value.
    if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=')
        return false;
    value = arg.substr(name.size() + 1);
    return true;
}

std::chrono::milliseconds SecondsValue(std::string_view option, std::string_view text)
{
    const auto bad = [&](std::string_view why) {
        return std::invalid_argument(std::string(option) + ": '" + std::string(text) + "' " + std::string(why));
    };
    long long whole = 0;
    long long micros = 0;
    // The first fraction digit counts 100000 microseconds: "1.25" adds 200000 and 50000. After six
    // digits the scale is 0, and further digits are checked but not counted.
    long long scale = 100000;
    bool digits = false;
    bool fraction = false;
    for (const char c : text) {
        if (c == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            throw bad("is not a number of seconds");
        digits = true;
        if (!fraction) {
            // Testing the limit at each digit keeps a long number from overflowing.
            whole = whole * 10 + (c - '0');
            if (whole > kMaxSeconds)
                throw bad("is more than a day");
        } else if (scale > 0) {
            micros += (c - '0') * scale;
            scale /= 10;
        }
    }
    if (!digits)
        throw bad("is not a number of seconds");
    if (whole == kMaxSeconds && micros > 0)
        throw bad("is more than a day");
    // Cuts to whole milliseconds: "0.0015" gives 1 ms.
    return std::chrono::milliseconds(whole * 1000 + micros / 1000);
}

}  // namespace zr
