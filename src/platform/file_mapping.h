#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace zr::platform {

// size bytes of a file mapped shared for reading and writing, so that every
// write through Data() lands in the file; or of fresh memory, all its pages
// taken at once. Unmapped when it goes out of scope.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // False (LastErrorText() says why) when it cannot be mapped. The file may be closed afterwards.
    bool Map(const File& file, std::size_t size);
    // Zeroed memory of its own, every page already there (no fault for each on the first write).
    bool MapMemory(std::size_t size);
    // Writes the mapped bytes to the file now; false on an error.
    bool Flush();
    void Unmap();
    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    [[maybe_unused]] std::intptr_t mapping_ = -1;  // the platform's mapping object, where it has one
    [[maybe_unused]] bool memory_ = false;         // MapMemory's, not a file's
};

// Memory for a large buffer that is filled once, front to back (an image read
// block by block): zero, its pages taken on first use, and where the system
// has them in large pages, so that filling 8 MiB costs a few page faults
// rather than thousands. nullptr when there is none; FreeLarge takes the same size.
void* AllocateLarge(std::size_t size);
void FreeLarge(void* memory, std::size_t size);
// The size from which AllocateLarge is worth it.
inline constexpr std::size_t kLargeBufferSize = std::size_t{2} << 20;

}  // namespace zr::platform
