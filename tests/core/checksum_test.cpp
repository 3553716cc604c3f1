#include "core/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr {
namespace {

const auto* Data(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Vector {
    std::string text;
    const char* crc;
    const char* sha1;
};

std::vector<Vector> KnownVectors()
{
    return {
        {"", "00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"123456789", "cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "171a3f5f",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "dc25bfbc", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
}

TEST(Checksums, KnownVectorsWholeAndInPieces)
{
    for (const auto& v : KnownVectors()) {
        SCOPED_TRACE(v.text.substr(0, 20));
        Crc32 crc;
        crc.Update(Data(v.text), v.text.size());
        EXPECT_EQ(crc.Hex(), v.crc);
        Sha1 sha;
        sha.Update(Data(v.text), v.text.size());
        EXPECT_EQ(sha.Hex(), v.sha1);

        // Pieces that straddle the 64-byte block and the 56-byte padding boundary.
        for (const std::size_t piece : {1u, 55u, 63u, 65u, 2048u}) {
            Crc32 c;
            Sha1 s;
            for (std::size_t at = 0; at < v.text.size(); at += piece) {
                const std::size_t n = std::min(piece, v.text.size() - at);
                c.Update(Data(v.text) + at, n);
                s.Update(Data(v.text) + at, n);
            }
            EXPECT_EQ(c.Hex(), v.crc) << "piece " << piece;
            EXPECT_EQ(s.Hex(), v.sha1) << "piece " << piece;
        }
    }
}

TEST(Checksums, LengthsAroundThePaddingBoundary)
{
    // 55, 56 and 64 bytes take the padding into one or two final blocks.
    const struct {
        std::size_t n;
        const char* sha1;
    } cases[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto& c : cases) {
        const std::string text(c.n, 'a');
        Sha1 s;
        s.Update(Data(text), text.size());
        EXPECT_EQ(s.Hex(), c.sha1) << c.n;
    }
}

// The processor's SHA extensions are used where present; both paths must agree
// on every vector (on a machine without them this compares the plain path with itself).
TEST(Checksums, AcceleratedAndPlainSha1Agree)
{
    for (const bool accelerated : {true, false}) {
        Sha1::SetAccelerated(accelerated);
        for (const auto& v : KnownVectors()) {
            Sha1 s;
            s.Update(Data(v.text), v.text.size());
            EXPECT_EQ(s.Hex(), v.sha1) << (accelerated ? "accelerated " : "plain ") << v.text.substr(0, 20);
        }
    }
    Sha1::SetAccelerated(true);
}

}  // namespace
}  // namespace zr
