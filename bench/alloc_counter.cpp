// Counts the calling thread's heap allocations, for the libusb figures: the
// benchmark's own malloc and calloc stand in front of the C library's, every
// library of the process included, and count on every thread alike; a figure
// takes the difference on its own thread.

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {
thread_local long allocations = 0;
}

namespace zr::bench {
long CountedAllocations() { return allocations; }
}  // namespace zr::bench

extern "C" {
void* malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    ++allocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size)
{
    ++allocations;
    return __libc_realloc(p, size);
}
}
