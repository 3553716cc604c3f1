#pragma once

#include <cstdint>

namespace zr {

// A small pseudo-random generator started from a fixed seed, so that the first
// Detect of every run sends the same pattern.
class RandomGenerator {
public:
    // The next value, a non-negative 31-bit integer.
    std::int32_t Next();
    // 0 when n is 0, else Next() modulo n.
    std::int32_t RandomBelow(std::int32_t n);

private:
    std::uint32_t state_ = 1;
};

}  // namespace zr
