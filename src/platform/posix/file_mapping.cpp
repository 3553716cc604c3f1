#include "platform/file_mapping.h"

#include <sys/mman.h>

#include <cstdint>

namespace zr::platform {

FileMapping::~FileMapping()
{
    Unmap();
}

void FileMapping::Unmap()
{
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool FileMapping::Map(const File& file, std::size_t size)
{
    Unmap();
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file.Native()), 0);
    if (map == MAP_FAILED)
        return false;
    data_ = static_cast<std::uint8_t*>(map);
    size_ = size;
    return true;
}

bool FileMapping::MapMemory(std::size_t size)
{
    Unmap();
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (map == MAP_FAILED)
        return false;
    data_ = static_cast<std::uint8_t*>(map);
    size_ = size;
    return true;
}

bool FileMapping::Flush()
{
    return ::msync(data_, size_, MS_SYNC) == 0;
}

void* AllocateLarge(std::size_t size)
{
    // Aligned to the large page, so that the kernel can back the whole of it
    // with large pages: map a page's worth more and give back the ends.
    constexpr std::size_t kAlign = kLargeBufferSize;
    const std::size_t length = (size + kAlign - 1) / kAlign * kAlign;
    void* map = ::mmap(nullptr, length + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + kAlign - 1) / kAlign * kAlign;
    if (aligned > start)
        ::munmap(map, aligned - start);
    if (const std::uintptr_t end = start + length + kAlign; end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    void* memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages it is plain memory. Only the large
    // pages the buffer fills wholly, so that a tail past the last one (the
    // image's padding block) takes small pages, not 2 MiB more.
    if (const std::size_t whole = size / kAlign * kAlign; whole > 0)
        ::madvise(memory, whole, MADV_HUGEPAGE);
#endif
    return memory;
}

void FreeLarge(void* memory, std::size_t size)
{
    if (memory)
        ::munmap(memory, (size + kLargeBufferSize - 1) / kLargeBufferSize * kLargeBufferSize);
}

}  // namespace zr::platform
