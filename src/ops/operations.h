#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_kind.h"
#include "core/random.h"
#include "link/cart_link.h"
#include "ops/operation_frame.h"

namespace zr {

// How an operation ended, for the command line's exit status. The window
// looks only at its log.
enum class Outcome {
    Done,          // did what was asked (Detect: the cart is present)
    Cancelled,     // stopped by Cancel
    NotFound,      // the cart did not open, or (Detect) did not echo
    NothingChosen, // a dialog was cancelled
    Failed,        // a transfer, the file or the input failed; the log says which
};

// Each operation runs start to end inside the call, from SetControlsBusy to
// SetControlsIdle on every path. Read throws ConversionError (core/text_to_int.h)
// for a size text that is not a number, after the window is idle again.
Outcome Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random);
Outcome Read(OperationFrame& frame, CartLink& link);
// sent, when given, receives the image as it went to the cart (also after
// Cancel), so that a check compares with that and not with the file as it is now.
struct Image;
Outcome Write(OperationFrame& frame, CartLink& link, Image* sent = nullptr);
Outcome Erase(OperationFrame& frame, CartLink& link);

inline constexpr std::size_t RomWriteSpan = 0x800000;

// The seconds Erase waits before it looks at the cart (ROM: then polls until blank).
inline constexpr int kRomEraseWaitSeconds = 40;
inline constexpr int kSramEraseWaitSeconds = 2;

// Reads an image file, at most its first `limit` bytes, padded with 0xFF to a
// whole number of blocks. nullopt with a reason in *error when it cannot be
// opened or read, or when what would be read is 2 GiB or more.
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
inline constexpr std::size_t kWholeFile = SIZE_MAX;
std::optional<Image> LoadImage(const std::string& path, std::string* error, std::size_t limit = kWholeFile);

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
// cancelRequested, when given, is asked before each block.
VerifyResult VerifyWrite(CartLink& link, MemoryKind kind, const Image& image,
                         const std::function<bool()>& cancelRequested = {});

}  // namespace zr
