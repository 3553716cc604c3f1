#include "core/game_size.h"

#include <gtest/gtest.h>

#include <vector>

namespace zr {
namespace {

// A game of gameBytes (each byte from its offset, so no shorter period hides
// in it) repeated to fill size bytes.
std::vector<std::uint8_t> Repeated(std::size_t gameBytes, std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = i % gameBytes;
        data[i] = static_cast<std::uint8_t>(at * 7 + at / 251);
    }
    return data;
}

TEST(GameSize, FindsTheShortestPowerOfTwoRepeat)
{
    struct Case {
        std::size_t game, size, expected;
    } cases[] = {
        {1 << 20, 8 << 20, 1 << 20},   // a 1 MiB game through the 8 MiB span
        {2048, 8 << 20, 2048},         // the shortest period counted
        {8 << 20, 8 << 20, 8 << 20},   // a full-size game
        {32768, 32768, 32768},         // an SRAM with no repeat
        {4096, 4096 * 3, 4096},        // three copies are copies too
        {3000, 3000 * 4, 3000 * 4},    // a period that is not a power of two is not one
        {100, 1000, 1000},             // smaller than the shortest period
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameSize(Repeated(c.game, c.size)), c.expected) << c.game << " in " << c.size;
}

TEST(GameSize, AllEqualBytesAreTheShortestPeriod)
{
    // An erased ROM is 0xFF throughout: copies of 2 KiB, not a game of 8 MiB.
    EXPECT_EQ(GameSize(std::vector<std::uint8_t>(8 << 20, 0xFF)), 2048u);
    // 1024 bytes cannot be cut to a 2 KiB period.
    EXPECT_EQ(GameSize(std::vector<std::uint8_t>(1024, 0)), 1024u);
    EXPECT_EQ(GameSize({}), 0u);
}

TEST(GameSize, OneByteOffInTheLastCopyKeepsTheWhole)
{
    auto data = Repeated(1 << 20, 4 << 20);
    data.back() ^= 1;
    EXPECT_EQ(GameSize(data), 4u << 20);
    // Off in the second half only: the first half is still two copies, the
    // whole file is not.
    auto half = Repeated(65536, 1 << 20);
    half[(1 << 19) + 5] ^= 0x80;
    EXPECT_EQ(GameSize(half), 1u << 20);
}

}  // namespace
}  // namespace zr
