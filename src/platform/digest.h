#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr::platform {

enum class DigestKind { Md5, Sha1, Sha256 };

// A running MD5 or SHA digest from the crypto library the platform has: libcrypto,
// or on Windows the system's own (CNG).
class Digest {
public:
    // Throws std::bad_alloc when the library cannot make one.
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(const std::uint8_t* data, std::size_t n);
    // The digest of everything fed so far; feeding may go on after.
    std::vector<std::uint8_t> Value() const;

private:
    void* state_ = nullptr;
    [[maybe_unused]] void* algorithm_ = nullptr;  // where the library keeps one apart
};

}  // namespace zr::platform
