#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/checksum.h"

namespace zr::test {

// The SHA-256 of bytes, in the form an operation's digests give it.
inline std::string Sha256Of(std::span<const std::uint8_t> bytes)
{
    Checksums sums;
    sums.Update(bytes.data(), bytes.size());
    return sums.Result().sha256;
}

}  // namespace zr::test
