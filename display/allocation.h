// Where the display's heap blocks come from. The module takes them from the C library; a test
// can hand a DisplayState another source (one that fails on demand) without touching anything
// global. It is consulted only when the palette or the peak arrays change size, never per frame.
#pragma once

#include <cstddef>

namespace vq {

struct DisplayAllocator {
  // Returns `bytes` bytes aligned for any scalar type, or null. `bytes` is never 0.
  void *(*allocate)(size_t bytes) noexcept;
  // Frees a block from `allocate`; null is allowed.
  void (*release)(void *block) noexcept;
};

void *systemAllocate(size_t bytes) noexcept;
void systemRelease(void *block) noexcept;

constexpr DisplayAllocator kSystemAllocator{systemAllocate, systemRelease};

} // namespace vq
