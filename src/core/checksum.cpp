#include "core/checksum.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <climits>
#include <new>

namespace zr {

namespace {

std::string HexOf(const unsigned char* bytes, unsigned int n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

struct Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();

    explicit Digest(const EVP_MD* md)
    {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1)
            throw std::bad_alloc();
    }
    ~Digest() { EVP_MD_CTX_free(ctx); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(const std::uint8_t* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }

    // Finishes a copy, so that the running digest can go on.
    std::string Hex() const
    {
        EVP_MD_CTX* copy = EVP_MD_CTX_new();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        const bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, ctx) == 1 && EVP_DigestFinal_ex(copy, out, &n) == 1;
        EVP_MD_CTX_free(copy);
        if (!ok)
            throw std::bad_alloc();
        return HexOf(out, n);
    }
};

}  // namespace

struct Checksums::Digests {
    uLong crc = crc32(0L, Z_NULL, 0);
    Digest sha1{EVP_sha1()};
    Digest sha256{EVP_sha256()};
};

Checksums::Checksums() : digests_(std::make_unique<Digests>()) {}

Checksums::~Checksums() = default;

void Checksums::Update(const std::uint8_t* data, std::size_t n)
{
    length_ += n;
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

FileChecksums Checksums::Result() const
{
    const auto crc = static_cast<std::uint32_t>(digests_->crc);
    const unsigned char be[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                 static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    return {HexOf(be, 4), digests_->sha1.Hex(), digests_->sha256.Hex()};
}

}  // namespace zr
