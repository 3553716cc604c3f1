#include "platform/file_mapping.h"

#include <windows.h>

namespace zr::platform {

FileMapping::~FileMapping()
{
    Unmap();
}

void FileMapping::Unmap()
{
    if (data_ && memory_)
        VirtualFree(data_, 0, MEM_RELEASE);
    else if (data_)
        UnmapViewOfFile(data_);
    if (mapping_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    data_ = nullptr;
    size_ = 0;
    mapping_ = -1;
    memory_ = false;
}

bool FileMapping::Map(const File& file, std::size_t size)
{
    Unmap();
    const auto length = static_cast<std::uint64_t>(size);
    // The view keeps the mapping object, and that the file, for as long as it lives.
    const HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file.Native()), nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(length >> 32), static_cast<DWORD>(length), nullptr);
    if (!mapping)
        return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
    if (!view) {
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        SetLastError(error);
        return false;
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<std::uint8_t*>(view);
    size_ = size;
    return true;
}

bool FileMapping::MapMemory(std::size_t size)
{
    Unmap();
    // Committed memory is zero and backed at once; the first writes fault nothing in.
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory)
        return false;
    data_ = static_cast<std::uint8_t*>(memory);
    size_ = size;
    memory_ = true;
    return true;
}

bool FileMapping::Flush()
{
    return FlushViewOfFile(data_, size_) != 0;
}

void* AllocateLarge(std::size_t size)
{
    // Committed memory is zero and taken page by page as it is first used.
    // (Large pages on Windows need a privilege that users do not have.)
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLarge(void* memory, std::size_t size)
{
    (void)size;
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace zr::platform
