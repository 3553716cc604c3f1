#pragma once

#include <string>
#include <string_view>

namespace zr {

// Latin-1 bytes (one character per byte, as the cart's title comes) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// The cart's title with its control characters (C0, DEL and Latin-1's C1,
// NUL among them) replaced by "_", still as Latin-1 bytes: what shows the title
// as text, in one line and with nothing a terminal or a label would act on.
std::string TitleWithoutControls(std::string_view title);

// The cart's title made safe as one file name: path separators, NUL and other
// control characters (C0, DEL and Latin-1's C1) become "_", so a title can never point outside a folder;
// so do the characters this system refuses in a name, and a name it keeps for
// a device gets a "_" (see platform/file_name_rules.h). A title with nothing
// to show (empty, blanks, dots) gives kUntitledFileStem and the extension.
inline constexpr std::string_view kUntitledFileStem = "cart";
std::string TitleFileName(std::string_view title, std::string_view extension);

}  // namespace zr
