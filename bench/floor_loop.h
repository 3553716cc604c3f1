#pragma once

// The floor's loops: what a dump or a write cannot cost less than on this
// machine, the same block-sized read() or write() system calls and the same
// checksum library calls zrcart makes (zlib's CRC-32, libcrypto's MD5, SHA-1
// and SHA-256), and nothing else. Paced, they also wait as the simulated cart does
// at the full-speed link's pace: the command's frame, then the block's two.
// Used by zrcart-floor (the command line's floor) and by the window's floor,
// which paints once per interval between the blocks.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.h"

namespace zr::bench::floor {

inline constexpr std::size_t kBlock = BlockSize;
inline constexpr std::size_t kSpan = kRomSize;

using Clock = std::chrono::steady_clock;

// The simulated cart's wait for one transfer of `frames` 1 ms frames,
// back to back with the one before.
class Pace {
public:
    explicit Pace(bool on) : on_(on), deadline_(Clock::now()) {}
    void Transfer(int frames)
    {
        if (!on_)
            return;
        deadline_ += std::chrono::milliseconds(frames);
        const auto now = Clock::now();
        if (deadline_ > now)
            std::this_thread::sleep_for(deadline_ - now);
        else
            deadline_ = now;
    }

private:
    bool on_;
    Clock::time_point deadline_;
};

struct Sums {
    uLong crc = crc32(0L, Z_NULL, 0);
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
    EVP_MD_CTX* sha256 = EVP_MD_CTX_new();
    Sums()
    {
        EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
        EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr);
        EVP_DigestInit_ex(sha256, EVP_sha256(), nullptr);
    }
    ~Sums()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        for (EVP_MD_CTX* sum : {md5, sha1, sha256}) {
            EVP_DigestFinal_ex(sum, out, &n);
            EVP_MD_CTX_free(sum);
        }
    }
    void Update(const unsigned char* p, std::size_t n)
    {
        crc = crc32(crc, p, static_cast<uInt>(n));
        EVP_DigestUpdate(md5, p, n);
        EVP_DigestUpdate(sha1, p, n);
        EVP_DigestUpdate(sha256, p, n);
    }
};

// Called after each block; the window's floor paints from it once per interval.
using Tick = std::function<void(std::size_t done)>;

inline int Dump(std::size_t blocks, const std::string& path, bool paced, const Tick& tick = {})
{
    // The cart's memory, as the simulated cart holds it.
    std::vector<unsigned char> cart(kSpan);
    for (std::size_t i = 0; i < cart.size(); ++i)
        cart[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
    const std::string temporary = path + ".floor-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    std::vector<unsigned char> block(kBlock);
    Pace pace(paced);
    Sums sums;
    for (std::size_t k = 0; k < blocks; ++k) {
        pace.Transfer(1);
        std::memcpy(block.data(), cart.data() + (k * kBlock) % kSpan, kBlock);
        pace.Transfer(2);
        if (::write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock))
            return 1;
        sums.Update(block.data(), kBlock);
        if (tick)
            tick(k + 1);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
        return 1;
    return 0;
}

inline int Write(std::size_t blocks, const std::string& path, bool paced, const Tick& tick = {})
{
    std::vector<unsigned char> cart(kSpan);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    std::vector<unsigned char> block(kBlock);
    Pace pace(paced);
    Sums sums;
    for (std::size_t k = 0; k < blocks; ++k) {
        const ssize_t n = ::read(fd, block.data(), kBlock);
        if (n < 0)
            return 1;
        sums.Update(block.data(), static_cast<std::size_t>(n));
        pace.Transfer(1);
        std::memcpy(cart.data() + (k * kBlock) % kSpan, block.data(), kBlock);
        pace.Transfer(2);
        if (tick)
            tick(k + 1);
    }
    ::close(fd);
    return 0;
}

}  // namespace zr::bench::floor
