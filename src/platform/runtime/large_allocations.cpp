/*
 * Tunes how the allocator and the kernel back large blocks.
 */
#include "platform/runtime/large_allocations.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace corvane::runtime {

void return_large_blocks_at_once() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down, so only whole pages are advised: 6 MiB starting at 3 MiB
  // gives 4 to 8 MiB.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace corvane::runtime
