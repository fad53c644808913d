#include "platform/foundation/LargeBuffer.h"

#include <sys/mman.h>

namespace LargeBuffer {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLarge = std::size_t(1) << 20;

} // namespace

void* allocate(std::size_t bytes, std::size_t alignment)
{
    if (bytes == 0)
        bytes = 1;
    if (bytes < kLarge) {
        const std::size_t size = (bytes + alignment - 1) / alignment * alignment;
        return std::aligned_alloc(alignment, size);
    }
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, size);
    // Only advice: without huge pages the block works as any other.
    if (p)
        (void)madvise(p, size, MADV_HUGEPAGE);
    return p;
}

} // namespace LargeBuffer
