#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zr {

// The shortest repeat a game's image is written with: Write repeats every
// image through the ROM's span, so a dump of a 1 MiB game is eight copies.
inline constexpr std::size_t kSmallestGamePeriod = 2048;

// The smallest power of two P, at least kSmallestGamePeriod and below the
// data's size, such that the data is whole copies of its first P bytes;
// the data's own size when there is none.
std::size_t GameSize(std::span<const std::uint8_t> data);

}  // namespace zr
