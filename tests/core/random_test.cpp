/*
 * Pins RandomGenerator to the sequence of std::minstd_rand seeded with 1, and checks the range of
 * RandomBelow.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace zr {
namespace {

TEST(RandomGenerator, StartsFromTheSameFixedSeedEveryTime)
{
    RandomGenerator a;
    RandomGenerator b;
    // The minimal standard generator from seed 1.
    std::minstd_rand reference(1);
    EXPECT_EQ(a.Next(), 48271);
    EXPECT_EQ(a.Next(), 182605794);
    // Skips the two values already taken from a, so both stand at the third.
    reference.discard(2);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(static_cast<std::uint32_t>(a.Next()), reference()) << i;
    // b catches up with the 2 + 1000 draws a has made.
    for (int i = 0; i < 1002; ++i)
        b.Next();
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomGenerator, RandomBelowStaysBelowItsBound)
{
    RandomGenerator g;
    std::set<int> seen;
    for (int i = 0; i < 200000; ++i) {
        const int v = g.RandomBelow(255);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 255);  // a byte pattern drawn this way never holds 0xFF
        seen.insert(v);
    }
    // 200000 draws give each of the 255 values about 784 turns, and the fixed seed makes the
    // outcome the same on every run.
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(g.RandomBelow(0), 0);
    EXPECT_EQ(g.RandomBelow(1), 0);
}

}  // namespace
}  // namespace zr
