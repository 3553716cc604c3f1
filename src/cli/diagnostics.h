#pragma once

#include <string>
#include <string_view>

namespace zr {

// "zrcart: TEXT": a line of the program's own (an error, a hint, a note), as
// it goes to standard error, to --json's "error" and to the --log file.
std::string Diagnostic(std::string_view text);

}  // namespace zr
