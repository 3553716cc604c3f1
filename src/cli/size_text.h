#pragma once

#include <string>
#include <string_view>

namespace zr {

// What --size accepts, as the help and the usage error say it.
inline constexpr std::string_view kSizeFormsText =
    "bytes (4096, $1000 or 0x1000) or 512K, 8M, 8MiB, 64Mbit";

// The --size text as the size box's text: a text the size box takes (decimal,
// $hex, 0xhex, leading blanks) goes on as given, so the operation judges it by
// its own rule; a count with a unit (K, KiB, M, MiB, Kbit, Mbit, any case; K
// and M are binary) becomes its decimal bytes. Anything else, or a size beyond
// 32 bits, throws std::invalid_argument with a message that names the forms.
std::string CliSizeText(std::string_view text);

}  // namespace zr
