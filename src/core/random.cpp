#include "core/random.h"

namespace zr {

// Park and Miller's minimal standard generator: values 1 .. 2^31 - 2.
std::int32_t RandomGenerator::Next()
{
    state_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * 48271u) % 2147483647u);
    return static_cast<std::int32_t>(state_);
}

std::int32_t RandomGenerator::RandomBelow(std::int32_t n)
{
    if (n == 0)
        return 0;
    return Next() % n;
}

}  // namespace zr
