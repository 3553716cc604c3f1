/*
 * Computes an MD5, SHA-1 or SHA-256 digest through OpenSSL's EVP calls. One context lives from
 * constructor to destructor: Update feeds it bytes over as many calls as the caller likes, and
 * Value can be read between them.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <new>

namespace zr::platform {

namespace {

EVP_MD_CTX* Context(void* state)
{
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

Digest::Digest(DigestKind kind) : state_(EVP_MD_CTX_new())
{
    const EVP_MD* md = kind == DigestKind::Md5 ? EVP_md5() : kind == DigestKind::Sha1 ? EVP_sha1() : EVP_sha256();
    // A constructor that throws gets no destructor call, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    if (state_ == nullptr || EVP_DigestInit_ex(Context(state_), md, nullptr) != 1) {
        EVP_MD_CTX_free(Context(state_));
        throw std::bad_alloc();
    }
}

Digest::~Digest()
{
    EVP_MD_CTX_free(Context(state_));
}

void Digest::Update(const std::uint8_t* data, std::size_t n)
{
    EVP_DigestUpdate(Context(state_), data, n);
}

std::vector<std::uint8_t> Digest::Value() const
{
    // Finishes a copy, so that the running digest can go on.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The final call sets n to the digest's real length, such as 16 for MD5.
    const bool ok =
        copy != nullptr && EVP_MD_CTX_copy_ex(copy, Context(state_)) == 1 && EVP_DigestFinal_ex(copy, out, &n) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok)
        throw std::bad_alloc();
    return std::vector<std::uint8_t>(out, out + n);
}

}  // namespace zr::platform
