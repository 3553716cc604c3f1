#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr {

// Bytes as lower-case hexadecimal, two digits a byte, no separators: the form
// of the printed checksums and of the simulated cart's trace.
std::string HexOf(const std::uint8_t* bytes, std::size_t n);
inline std::string HexOf(const std::vector<std::uint8_t>& bytes) { return HexOf(bytes.data(), bytes.size()); }

}  // namespace zr
