#include "core/checksum.h"

#include <algorithm>
#include <cstdio>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zr {

namespace {

// Slicing by eight: eight bytes per step through eight tables.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (std::size_t s = 1; s < 8; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr auto kCrcTables = MakeCrcTables();

std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

void Crc32::Update(const std::uint8_t* data, std::size_t n)
{
    const auto& t = kCrcTables;
    std::uint32_t crc = crc_;
    while (n >= 8) {
        const std::uint32_t lo = LoadLe32(data) ^ crc;
        const std::uint32_t hi = LoadLe32(data + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        n -= 8;
    }
    for (std::size_t i = 0; i < n; ++i)
        crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    crc_ = crc;
}

std::string Crc32::Hex() const
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", Value());
    return text;
}

#if defined(__x86_64__)
namespace {

// SHA-1 with the x86 SHA extensions, about five times the speed of the plain
// rounds; used when the processor has them.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksShaNi(std::uint32_t* h, const std::uint8_t* data,
                                                                   std::size_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        __m128i prev = abcd;
        // Twenty groups of four rounds; group g uses schedule words 4g .. 4g+3
        // and, while it runs, makes those of group g + 4.
#define ZR_SHA1_GROUP(g, e, f)                                                                               \
    do {                                                                                                     \
        const __m128i roundE = (e);                                                                          \
        prev = abcd;                                                                                         \
        abcd = _mm_sha1rnds4_epu32(abcd, roundE, (f));                                                       \
        if ((g) < 16) {                                                                                      \
            const int k = (g) & 3;                                                                           \
            w[k] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[k], w[(k + 1) & 3]), w[(k + 2) & 3]), \
                                      w[(k + 3) & 3]);                                                       \
        }                                                                                                    \
    } while (0)
        ZR_SHA1_GROUP(0, _mm_add_epi32(e0, w[0]), 0);
#pragma GCC unroll 5
        for (int g = 1; g < 5; ++g)
            ZR_SHA1_GROUP(g, _mm_sha1nexte_epu32(prev, w[g & 3]), 0);
#pragma GCC unroll 5
        for (int g = 5; g < 10; ++g)
            ZR_SHA1_GROUP(g, _mm_sha1nexte_epu32(prev, w[g & 3]), 1);
#pragma GCC unroll 5
        for (int g = 10; g < 15; ++g)
            ZR_SHA1_GROUP(g, _mm_sha1nexte_epu32(prev, w[g & 3]), 2);
#pragma GCC unroll 5
        for (int g = 15; g < 20; ++g)
            ZR_SHA1_GROUP(g, _mm_sha1nexte_epu32(prev, w[g & 3]), 3);
#undef ZR_SHA1_GROUP
        e0 = _mm_sha1nexte_epu32(prev, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool HaveShaExtensions()
{
    // By CPUID, which GCC and clang both read (clang 14 knows no "sha" for __builtin_cpu_supports).
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return have;
}

}  // namespace
#endif

bool Sha1::accelerate_ = true;

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::Blocks(const std::uint8_t* data, std::size_t blocks)
{
#if defined(__x86_64__)
    if (accelerate_ && HaveShaExtensions()) {
        Sha1BlocksShaNi(h_.data(), data, blocks);
        return;
    }
#endif
    for (; blocks > 0; --blocks, data += 64)
        Block(data);
}

void Sha1::Block(const std::uint8_t* block)
{
    // A 16-word rolling message schedule keeps everything in registers.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBe32(block + 4 * i);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    const auto next = [&w](int i) {
        const std::uint32_t v = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        w[i & 15] = v;
        return v;
    };
    const auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wi) {
        const std::uint32_t t = Rotl(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    };
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        step(d ^ (b & (c ^ d)), 0x5A827999u, w[i]);
#pragma GCC unroll 4
    for (int i = 16; i < 20; ++i)
        step(d ^ (b & (c ^ d)), 0x5A827999u, next(i));
#pragma GCC unroll 20
    for (int i = 20; i < 40; ++i)
        step(b ^ c ^ d, 0x6ED9EBA1u, next(i));
#pragma GCC unroll 20
    for (int i = 40; i < 60; ++i)
        step((b & c) | (d & (b | c)), 0x8F1BBCDCu, next(i));
#pragma GCC unroll 20
    for (int i = 60; i < 80; ++i)
        step(b ^ c ^ d, 0xCA62C1D6u, next(i));
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::Update(const std::uint8_t* data, std::size_t n)
{
    length_ += n;
    while (n > 0) {
        if (used_ == 0 && n >= 64) {
            const std::size_t whole = n / 64;
            Blocks(data, whole);
            data += 64 * whole;
            n -= 64 * whole;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(64 - used_, n);
        std::copy(data, data + take, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += take;
        data += take;
        n -= take;
        if (used_ == 64) {
            Blocks(buffer_.data(), 1);
            used_ = 0;
        }
    }
}

std::array<std::uint8_t, 20> Sha1::Digest()
{
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80;
    Update(&one, 1);
    const std::uint8_t zero = 0;
    while (used_ != 56)
        Update(&zero, 1);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(tail, 8);
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return out;
}

std::string Sha1::Hex()
{
    std::string text;
    for (const auto byte : Digest()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

}  // namespace zr
