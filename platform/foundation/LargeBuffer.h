#pragma once
// LargeBuffer: memory for pictures and scene layers of a megabyte or more.
// Such blocks start on a huge-page boundary and are offered to the kernel for
// transparent huge pages, so touching one the first time costs one page fault
// per 2 MB instead of one per 4 KB; on a virtual machine a fault costs far
// more than clearing the page.  Smaller blocks are ordinary allocations.
// Memory from allocate() is given back with std::free.
// Threading: pure functions.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace LargeBuffer {

// `bytes` aligned to `alignment` (a power of two, at most 4096); null when
// the memory is not there.  The contents are not cleared.
void* allocate(std::size_t bytes, std::size_t alignment = 64);

// For containers whose elements fill large buffers (std::vector<float, LargeBuffer::Allocator<float>>).
template<typename T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template<typename U>
    Allocator(const Allocator<U>&) noexcept { }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = LargeBuffer::allocate(n * sizeof(T), alignof(T) < 64 ? 64 : alignof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template<typename U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace LargeBuffer
