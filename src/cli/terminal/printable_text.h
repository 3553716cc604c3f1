#pragma once

#include <string>
#include <string_view>

namespace zr {

// The title as a terminal may show it: Latin-1 as UTF-8, control codes as \xNN,
// so that no title can send escape sequences to the terminal.
std::string PrintableTitle(std::string_view title);

// A log line or a message as one line on a terminal: a newline as \n, other
// control codes (C0, DEL, and C1 as U+0080..U+009F) and bytes that are not
// UTF-8 as \xNN; the rest of the UTF-8 text (file names) stays.
std::string PrintableLine(std::string_view text);

}  // namespace zr
