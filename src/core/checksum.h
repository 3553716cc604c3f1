#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zr {

// CRC-32 (IEEE 802.3, as zip and dump lists use), fed in pieces.
class Crc32 {
public:
    void Update(const std::uint8_t* data, std::size_t n);
    std::uint32_t Value() const { return ~crc_; }
    std::string Hex() const;

private:
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

// SHA-1, fed in pieces.
class Sha1 {
public:
    Sha1();
    void Update(const std::uint8_t* data, std::size_t n);
    std::array<std::uint8_t, 20> Digest();  // finishes the hash
    std::string Hex();

    // Off: always the plain rounds, so tests can compare them with the fast path.
    static void SetAccelerated(bool on) { accelerate_ = on; }

private:
    static bool accelerate_;
    void Blocks(const std::uint8_t* data, std::size_t blocks);
    void Block(const std::uint8_t* block);  // the plain rounds
    std::array<std::uint32_t, 5> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace zr
