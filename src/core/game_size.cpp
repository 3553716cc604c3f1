#include "core/game_size.h"

#include <cstring>

namespace zr {

std::size_t GameSize(std::span<const std::uint8_t> data)
{
    const std::size_t size = data.size();
    for (std::size_t period = kSmallestGamePeriod; period < size; period *= 2) {
        // Copies of the first period bytes, each byte equal to the one a
        // period before it; a part copy at the end is not a copy.
        if (size % period == 0 && std::memcmp(data.data(), data.data() + period, size - period) == 0)
            return period;
    }
    return size;
}

}  // namespace zr
