#include "platform/runtime/large_allocations.h"

#include <malloc.h>

namespace corvane::runtime {

void return_large_blocks_at_once() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace corvane::runtime
