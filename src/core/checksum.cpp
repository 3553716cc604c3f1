#include "core/checksum.h"

#include <zlib.h>

#include <climits>
#include <new>
#include <vector>

#include "core/hex.h"
#include "platform/digest.h"

namespace zr {

namespace {

std::string HexOf(const platform::Digest& digest)
{
    return zr::HexOf(digest.Value());
}

}  // namespace

struct Checksums::Digests {
    uLong crc = crc32(0L, Z_NULL, 0);
    platform::Digest md5{platform::DigestKind::Md5};
    platform::Digest sha1{platform::DigestKind::Sha1};
    platform::Digest sha256{platform::DigestKind::Sha256};
};

Checksums::Checksums() : digests_(std::make_unique<Digests>()) {}

// Defined here because unique_ptr needs the whole Digests type to delete it.
Checksums::~Checksums() = default;

void Checksums::Update(const std::uint8_t* data, std::size_t n)
{
    length_ += n;
    digests_->md5.Update(data, n);
    digests_->sha1.Update(data, n);
    digests_->sha256.Update(data, n);
    // zlib counts in uInt.
    while (n > 0) {
        const auto piece = static_cast<uInt>(n > UINT_MAX ? UINT_MAX : n);
        digests_->crc = crc32(digests_->crc, data, piece);
        data += piece;
        n -= piece;
    }
}

std::uint32_t Checksums::Crc32() const
{
    return static_cast<std::uint32_t>(digests_->crc);
}

FileChecksums Checksums::Result() const
{
    const std::uint32_t crc = Crc32();
    const unsigned char be[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                 static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    return {HexOf(be, 4), HexOf(digests_->sha1), HexOf(digests_->sha256), HexOf(digests_->md5)};
}

}  // namespace zr
