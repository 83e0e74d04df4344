#pragma once

#include <cstddef>
#include <string>

namespace korvella::platform {

// Memory for buffers of many megabytes, such as a whole database inside a backup. Where the
// system allows it, such blocks are backed by huge pages: filling fresh memory page by page
// costs more than inflating or hashing the data that goes into it.
void* allocate_large(std::size_t size);                 // throws std::bad_alloc
void free_large(void* block, std::size_t size) noexcept;  // `size` as given to allocate_large

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace korvella::platform

namespace korvella {
// Bytes of a file or an archive that may run to hundreds of megabytes.
using LargeBytes = std::basic_string<char, std::char_traits<char>, platform::LargeAllocator<char>>;
}  // namespace korvella
