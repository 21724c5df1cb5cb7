/* Counts every heap allocation of the process (the test program and any library it loads) by
 * replacing the C library's allocation functions with ones that count and then call glibc's own.
 * Linked only into steady_frame_allocation_test, and only without the sanitizers, which bring
 * their own allocator. */
#include <errno.h>
#include <stddef.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);

/* Visible to the libraries too: the build hides symbols by default. */
#define VQ_REPLACES __attribute__((visibility("default")))

static volatile long allocations;

long vqCountedAllocations(void) { return __atomic_load_n(&allocations, __ATOMIC_SEQ_CST); }

static void counted(void) { __atomic_add_fetch(&allocations, 1, __ATOMIC_SEQ_CST); }

VQ_REPLACES void *malloc(size_t size) {
  counted();
  return __libc_malloc(size);
}

VQ_REPLACES void *calloc(size_t count, size_t size) {
  counted();
  return __libc_calloc(count, size);
}

VQ_REPLACES void *realloc(void *block, size_t size) {
  counted();
  return __libc_realloc(block, size);
}

VQ_REPLACES void *memalign(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

VQ_REPLACES void *aligned_alloc(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

VQ_REPLACES int posix_memalign(void **out, size_t alignment, size_t size) {
  counted();
  void *block = __libc_memalign(alignment, size);
  if (block == NULL) {
    return ENOMEM;
  }
  *out = block;
  return 0;
}

VQ_REPLACES void free(void *block) { __libc_free(block); }
