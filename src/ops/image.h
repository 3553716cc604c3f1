#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_kind.h"
#include "link/cart_link.h"

namespace zr {

inline constexpr std::size_t RomWriteSpan = 0x800000;

// Leaves the bytes a resize adds unset: an image is read over at once, and
// zeroing 8 MiB first would cost its pages twice.
template <typename T>
struct UnsetBytesAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetBytesAllocator<U>;
    };
    UnsetBytesAllocator() = default;
    template <typename U>
    UnsetBytesAllocator(const UnsetBytesAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct Image {
    std::vector<std::uint8_t, UnsetBytesAllocator<std::uint8_t>> bytes;  // padded to a multiple of BlockSize, at least one byte longer than size
    std::size_t size = 0;             // the bytes read: the file's length, or the limit
    std::uint64_t fileLength = 0;     // the file's length when it was opened
    bool cut = false;                 // the file went on past the limit
};

// Reads an image file, at most its first `limit` bytes, padded with 0xFF to a
// whole number of blocks. nullopt with a reason in *error when it cannot be
// opened or read, or when what would be read is 2 GiB or more.
inline constexpr std::size_t kWholeFile = SIZE_MAX;
std::optional<Image> LoadImage(const std::string& path, std::string* error, std::size_t limit = kWholeFile);

// The image Write sends to this memory, or the reason it cannot be sent: the
// ROM takes at most RomWriteSpan of the file, and an empty file is nothing to
// write to the ROM.
struct WriteImage {
    std::optional<Image> image;
    std::string error;  // the log's line when there is no image
};
WriteImage LoadWriteImage(const std::string& path, MemoryKind kind);

// The block Write sends as block k: the image from each 2048-byte boundary for
// ROM (repeated through RomWriteSpan), once for SRAM.
const std::uint8_t* ImageBlock(const Image& image, MemoryKind kind, std::size_t k);
std::size_t ImageBlockCount(const Image& image, MemoryKind kind);

// Reads back what Write sent and compares it. For the command line's --verify.
struct VerifyResult {
    bool transferOk = true;   // every read-back block arrived whole
    bool cancelled = false;   // stopped by the cancel test before the end
    bool matches = true;
    std::size_t firstDifference = 0;  // byte offset in the cart memory
    std::uint8_t expected = 0, actual = 0;
    std::string error;  // set when !transferOk
};
// cancelRequested, when given, is asked before each block; progress, when
// given, is told before each block (Phase::Verify, bytes checked of all).
class ProgressListener;
VerifyResult VerifyWrite(CartLink& link, MemoryKind kind, const Image& image,
                         const std::function<bool()>& cancelRequested = {}, ProgressListener* progress = nullptr);

}  // namespace zr
