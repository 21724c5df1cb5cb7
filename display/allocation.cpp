/*
 * Backs the default display allocator with the C library's malloc and free.
 */
#include "display/allocation.h"

#include <cstdlib>

namespace vq {

void *systemAllocate(size_t bytes) noexcept { return std::malloc(bytes); }

void systemRelease(void *block) noexcept { std::free(block); }

} // namespace vq
