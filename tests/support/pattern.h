#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr::test {

// n bytes of a fixed pseudo-random sequence: an image or a game that repeats
// nowhere within itself, the same for the same seed on every run.
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

}  // namespace zr::test
