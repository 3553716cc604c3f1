#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zr {

// The sums that lists of known-good dumps give: CRC32 (zlib's), MD5, SHA-1
// and SHA-256 (from the platform's crypto library: libcrypto, or CNG on
// Windows), as lower-case hex.
struct FileChecksums {
    std::string crc32;   // 8 digits
    std::string sha1;    // 40 digits
    std::string sha256;  // 64 digits
    std::string md5 = {};  // 32 digits
};

// All four sums, fed in pieces as the bytes go by.
class Checksums {
public:
    Checksums();
    ~Checksums();
    Checksums(const Checksums&) = delete;
    Checksums& operator=(const Checksums&) = delete;

    void Update(const std::uint8_t* data, std::size_t n);
    // The sums of everything fed so far; feeding may go on after.
    FileChecksums Result() const;
    std::uint64_t Length() const { return length_; }
    // The CRC32 of everything fed so far, as a number: cheap, for a lookup
    // that needs the longer sums only where the CRC32 is listed.
    std::uint32_t Crc32() const;

private:
    struct Digests;
    std::unique_ptr<Digests> digests_;
    std::uint64_t length_ = 0;
};

}  // namespace zr
