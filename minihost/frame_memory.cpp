#include "minihost/frame_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace minihost {

namespace {

// A huge page on x86-64 and arm64 kernels; below a few of them the faults
// saved do not pay for the rounding.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeBlockFrom = 2 * kHugePage;

}  // namespace

void *AllocateFrameMemory(size_t bytes) {
    if (bytes < kHugeBlockFrom) return std::malloc(bytes != 0 ? bytes : 1);
    if (bytes > size_t(-1) - kHugePage) return nullptr;
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *block = std::aligned_alloc(kHugePage, rounded);
    // Only a hint: where the kernel has no huge pages to give, or gives them
    // to every block anyway, the block is as good as it was.
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void FreeFrameMemory(void *block) { std::free(block); }

}  // namespace minihost
