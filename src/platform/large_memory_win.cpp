#include <new>

#include "platform/large_memory.h"

namespace korvella::platform {

// Large pages on Windows need a privilege that a farm computer's user does not hold.
void* allocate_large(std::size_t size) { return ::operator new(size); }

void free_large(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace korvella::platform
