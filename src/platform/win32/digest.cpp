/*
 * Computes an MD5, SHA-1 or SHA-256 digest through Windows CNG. The constructor opens an algorithm
 * provider and creates a hash on it, and the object holds both handles until its destructor.
 * Update adds bytes to the running hash, and Value reads the digest so far from a duplicate.
 */
#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <new>

namespace zr::platform {

namespace {

bool Ok(NTSTATUS status)
{
    // NTSTATUS is signed: errors are negative, while zero and positive values are success or
    // information.
    return status >= 0;
}

}  // namespace

Digest::Digest(DigestKind kind)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    const wchar_t* name = kind == DigestKind::Md5    ? BCRYPT_MD5_ALGORITHM
                          : kind == DigestKind::Sha1 ? BCRYPT_SHA1_ALGORITHM
                                                     : BCRYPT_SHA256_ALGORITHM;
    // No object buffer of ours: the system keeps the hash's state itself.
    if (!Ok(BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, 0)) ||
        !Ok(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        // The provider may have opened before the hash failed, and no destructor runs after a
        // throw.
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
        throw std::bad_alloc();
    }
    algorithm_ = algorithm;
    state_ = hash;
}

Digest::~Digest()
{
    // The hash goes before the provider it was created on.
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Digest::Update(const std::uint8_t* data, std::size_t n)
{
    // The call counts in ULONG.
    while (n > 0) {
        // Pieces are at most 1 GiB, so 2.5 GiB goes in as 1, 1 and 0.5.
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
        BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(data), piece, 0);
        data += piece;
        n -= piece;
    }
}

std::vector<std::uint8_t> Digest::Value() const
{
    // Finishes a copy, so that the running digest can go on.
    DWORD length = 0;
    ULONG got = 0;
    BCRYPT_HASH_HANDLE copy = nullptr;
    std::vector<std::uint8_t> out;
    // The duplicate is made last, so when this chain fails there is no copy to destroy.
    const bool ok = Ok(BCryptGetProperty(static_cast<BCRYPT_HASH_HANDLE>(state_), BCRYPT_HASH_LENGTH,
                                         reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0)) &&
                    Ok(BCryptDuplicateHash(static_cast<BCRYPT_HASH_HANDLE>(state_), &copy, nullptr, 0, 0));
    if (ok) {
        out.resize(length);
        const bool finished = Ok(BCryptFinishHash(copy, out.data(), length, 0));
        // Destroyed before the result is looked at, so a failed finish does not leak the copy.
        BCryptDestroyHash(copy);
        if (finished)
            return out;
    }
    throw std::bad_alloc();
}

}  // namespace zr::platform
