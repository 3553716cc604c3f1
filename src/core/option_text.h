#pragma once

#include <chrono>
#include <string_view>

namespace zr {

// The pieces the command lines are read with.

// "--name=VALUE": true with value set when arg is name followed by "=" (an
// empty value counts); false for anything else, "--name" alone among them.
bool OptionValue(std::string_view arg, std::string_view name, std::string_view& value);

// "12", "0.5", "1.250": plain digits with an optional fraction, read without
// the locale, at most a day. Throws std::invalid_argument naming option for
// anything else.
std::chrono::milliseconds SecondsValue(std::string_view option, std::string_view text);

}  // namespace zr
