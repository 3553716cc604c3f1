#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory_kind.h"

namespace zr {

// What --size accepts, as the help and the usage error say it.
inline constexpr std::string_view kSizeFormsText =
    "bytes (4096, $1000 or 0x1000) or 512K, 8M, 8MiB, 64Mbit";

// The progress formula divides by size / 100.
inline constexpr std::int32_t kSmallestDumpSize = 100;
// Beyond this the byte count of the last block would not fit in 32 bits.
inline constexpr std::int32_t kLargestDumpSize = 2147483647 - 2047;  // 2^31 - 2048

// A dump size as Read takes it, or why it does not: error is "" when bytes holds.
struct DumpSize {
    std::int32_t bytes = 0;
    std::string error;
};

// The size box's text as Read judges it: a size from 1 to 99 or above
// kLargestDumpSize gives the log's error line; 0 and below read nothing.
// Throws ConversionError (core/text_to_int.h) for a text that is no number,
// which the window shows in its exception box.
DumpSize SizeBoxDumpSize(std::string_view text);

// --size for a read of memory, checked as a whole before anything is opened.
// sizeText is the size box's text that Read is then given: the box's own forms
// (decimal, $hex, 0xhex, leading blanks) as written, a count with a unit (K,
// KiB, M, MiB, Kbit, Mbit, any case; K and M binary) as its decimal bytes,
// "auto" as the whole memory (wholeMemory set). error, when not "", is the
// usage error: no form, negative, or beyond the limits Read keeps.
struct DumpSizeArgument {
    std::string sizeText;
    bool wholeMemory = false;
    std::string error;
};
DumpSizeArgument ParseDumpSizeArgument(std::string_view text, MemoryKind memory);

// A read of memory without --size: the ROM's game whole (as "auto"), the
// SRAM's whole span, kept as it is (a save may well repeat itself).
DumpSizeArgument DefaultDumpSizeArgument(MemoryKind memory);

}  // namespace zr
