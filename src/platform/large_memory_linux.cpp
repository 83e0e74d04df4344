#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/large_memory.h"

namespace korvella::platform {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t whole_huge_pages(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* allocate_large(std::size_t size) {
    if (size < kHugePage) return ::operator new(size);
    const std::size_t rounded = whole_huge_pages(size);
    if (rounded < size) throw std::bad_alloc();
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (!block) throw std::bad_alloc();
    // Only advice: where huge pages are off, the block is used as it is.
    madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void free_large(void* block, std::size_t size) noexcept {
    if (size < kHugePage)
        ::operator delete(block);
    else
        std::free(block);
}

}  // namespace korvella::platform
