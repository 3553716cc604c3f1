/*
 * Checks an incremental checksum object against known CRC32, SHA-1, SHA-256 and MD5 values. Each
 * text is fed to a fresh object in pieces of four sizes, and the sums must not depend on how it
 * was cut. The empty text never enters the feeding loop, so it covers a result taken with no
 * Update() at all.
 */
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zr {
namespace {

const auto* Data(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Vector {
    std::string text;
    FileChecksums sums;
};

// The four strings of a vector stand in the order CRC32, SHA-1, SHA-256, MD5.
std::vector<Vector> KnownVectors()
{
    return {
        {"",
         {"00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
          "d41d8cd98f00b204e9800998ecf8427e"}},
        {"abc",
         {"352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "900150983cd24fb0d6963f7d28e17f72"}},
        {"123456789",
         {"cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
          "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225",
          "25f9e794323b453885f5181f1b624d0b"}},
        {std::string(1000000, 'a'),
         {"dc25bfbc", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
          "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
          "7707d6ae4e027c70eea2a935c2296f21"}},
    };
}

// Fed whole and in pieces that straddle the digests' 64-byte blocks; the
// result can be taken midway and feeding goes on.
TEST(Checksums, KnownVectorsWholeAndInPieces)
{
    for (const auto& v : KnownVectors()) {
        SCOPED_TRACE(v.text.substr(0, 20));
        for (const std::size_t piece : {std::size_t{1000000}, std::size_t{1}, std::size_t{63}, std::size_t{2048}}) {
            Checksums sums;
            for (std::size_t at = 0; at < v.text.size(); at += piece) {
                // True once, before the second piece: at offset 63 for pieces of 63, and not at
                // all when one piece holds the whole text. Result() must leave the running state
                // alone, or the final sums would be wrong.
                if (at > 0 && at / piece == 1)
                    (void)sums.Result();
                // The last piece may be short: a million bytes in pieces of 63 end with a single
                // byte.
                sums.Update(Data(v.text) + at, std::min(piece, v.text.size() - at));
            }
            const FileChecksums got = sums.Result();
            EXPECT_EQ(got.crc32, v.sums.crc32) << "piece " << piece;
            EXPECT_EQ(got.sha1, v.sums.sha1) << "piece " << piece;
            EXPECT_EQ(got.sha256, v.sums.sha256) << "piece " << piece;
            EXPECT_EQ(got.md5, v.sums.md5) << "piece " << piece;
            EXPECT_EQ(sums.Crc32(), std::stoul(v.sums.crc32, nullptr, 16));
            EXPECT_EQ(sums.Length(), v.text.size());
        }
    }
}

}  // namespace
}  // namespace zr
