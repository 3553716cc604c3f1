#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_kind.h"
#include "link/cart_link.h"
#include "platform/file.h"
#include "platform/file_mapping.h"

namespace zr {

inline constexpr std::size_t RomWriteSpan = kRomSize;

// The whole of each memory, as "--size auto" reads it.
inline constexpr std::size_t MemorySpan(MemoryKind kind)
{
    return kind == MemoryKind::Rom ? kRomSize : kSramSize;
}

// Leaves the bytes a resize adds unset: an image is read over at once, and
// zeroing 8 MiB first would cost its pages twice. A large image is kept in
// the platform's large-buffer memory, whose first filling costs few faults.
template <typename T>
struct UnsetBytesAllocator : std::allocator<T> {
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) < platform::kLargeBufferSize)
            return std::allocator<T>::allocate(n);
        if (void* memory = platform::AllocateLarge(n * sizeof(T)))
            return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= platform::kLargeBufferSize)
            platform::FreeLarge(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }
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

// An image file opened for Write, checked before anything goes to the cart (it
// opens, it is a regular file, what the memory takes of it is under 2 GiB, a
// ROM image is not empty), then read block by block as Write sends it, so the
// first block goes out as soon as it is read. It keeps what it sent for the
// check after the write: the whole image for the ROM (at most RomWriteSpan,
// which the ROM's later blocks repeat), the first kSramKeptSpan for the SRAM;
// of the SRAM's later blocks only a CRC-32 each, so that the check reads them
// from the file again and knows them to be what was sent.
inline constexpr std::size_t kSramKeptSpan = kSramSize;
class ImageStream {
public:
    // nullptr with the log's line in *error when the file cannot be written.
    static std::shared_ptr<ImageStream> Open(const std::string& path, MemoryKind kind, std::string* error);

    MemoryKind Kind() const { return kind_; }
    const std::string& Path() const { return path_; }
    std::uint64_t FileLength() const { return fileLength_; }
    // The bytes the memory takes of the file, as far as known when opened.
    std::size_t ExpectedSize() const { return length_; }
    // The bytes read so far; once Block has returned nullptr, the image's size.
    std::size_t Size() const { return got_; }
    bool Cut() const { return ended_ ? got_ == length_ && fileLength_ > length_ : fileLength_ > length_; }

    // Block k as Write sends it, for k from 0 up by one: read from the file
    // when it is new, the ROM's repeats from what was kept. nullptr past the
    // last block, and also, from then on, when the file could not be read or
    // ended before the length it had when opened (*error then says why). The
    // pointer holds until the next call.
    const std::uint8_t* Block(std::size_t k, std::string* error);
    // Whether a block k would follow, judged by what is known of the file now.
    bool HasBlock(std::size_t k) const;
    // The blocks of the image's first copy (all of them for the SRAM).
    std::size_t ImageBlocks() const { return (got_ + BlockSize - 1) / BlockSize; }

    // What was sent, for the check: the ROM's kept image, and for the SRAM the
    // kept start and the later blocks' CRC-32s.
    const Image& Kept() const { return kept_; }
    const std::vector<std::uint32_t>& LaterBlockCrcs() const { return crcs_; }

private:
    ImageStream() = default;
    std::int64_t ReadInto(std::uint8_t* dst, std::size_t n);

    platform::File file_;
    std::string path_;
    MemoryKind kind_ = MemoryKind::Rom;
    std::uint64_t fileLength_ = 0;
    std::size_t length_ = 0;  // the bytes to read: the file's length, or the memory's limit
    std::size_t got_ = 0;
    std::size_t next_ = 0;    // the next block to read from the file
    bool ended_ = false;      // the file gave all it will
    std::string failure_;     // why the file gives no more blocks: a read failed, or it shrank
    Image kept_;
    std::vector<std::uint8_t, UnsetBytesAllocator<std::uint8_t>> block_;  // the SRAM's later blocks, one at a time
    std::vector<std::uint32_t> crcs_;
};

// The image Write sends to this memory, or the reason it cannot be sent.
struct WriteImage {
    std::shared_ptr<ImageStream> image;
    std::string error;  // the log's line when there is no image
};
WriteImage OpenWriteImage(const std::string& path, MemoryKind kind);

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
    std::size_t differingBlocks = 0;  // of the blocks compared (all of them only with VerifyStop::AtEnd)
    std::size_t comparedBytes = 0;    // the blocks compared, in bytes
    std::string error;  // set when !transferOk
};
// How much of the memory the check after a write reads back.
enum class VerifySpan {
    Full,   // every block Write sent (the ROM: its whole span)
    Image,  // the image's first copy only
};
// Where the check ends when a block differs: there (the check after a
// write), or at the end, counting the blocks that differ (zrcart verify).
enum class VerifyStop { AtFirstDifference, AtEnd };
// Compares with what a stream sent; the SRAM's later blocks are read from the
// file again, and a file that changed since is a failed check. cancelRequested,
// when given, is asked before each block; progress, when given, is told before
// each block (Phase::Verify, bytes checked of all).
class ProgressListener;
VerifyResult VerifyWrite(CartLink& link, const ImageStream& sent, VerifySpan span = VerifySpan::Full,
                         const std::function<bool()>& cancelRequested = {}, ProgressListener* progress = nullptr,
                         VerifyStop stop = VerifyStop::AtFirstDifference);

}  // namespace zr
