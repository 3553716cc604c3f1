#pragma once

namespace zr {

// Which cart memory an operation targets; the values are the radio group's item indexes.
enum class MemoryKind { Rom = 0, Sram = 1 };

}  // namespace zr
