#include "platform/file_mapping.h"

#include <sys/mman.h>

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

}  // namespace zr::platform
