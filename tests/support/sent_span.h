#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/protocol.h"

namespace zr::test {

// What the cart's memory should hold from address 0 after an image of
// `image.size()` bytes went out: the image from every 2048-byte boundary
// (once for SRAM), 0xFF past its end in a block.
inline std::vector<std::uint8_t> ExpectedSpan(const std::vector<std::uint8_t>& image, std::size_t span, bool repeat)
{
    const std::size_t period = (image.size() + BlockSize - 1) / BlockSize * BlockSize;
    std::vector<std::uint8_t> out(span, 0xFF);
    for (std::size_t i = 0; i < span; ++i) {
        const std::size_t at = repeat ? i % period : i;
        if (at < image.size())
            out[i] = image[at];
    }
    return out;
}

}  // namespace zr::test
