// Large blocks are mapped on their own rather than taken from the heap:
// freed, they go back to the system at once. Heap memory marked for huge
// pages stays resident after it is freed, and once a few large blocks have
// been freed the allocator serves the next ones from its heap, so a run
// whose frames change size would keep far more than it holds. Under a
// sanitizer every block comes from its allocator, which checks the host's
// use of them.
#include "minihost/frame_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace minihost {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

// A huge page on x86-64 and arm64 kernels; below a few of them the faults
// saved do not pay for the rounding.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeBlockFrom = 2 * kHugePage;

bool Mapped(size_t bytes) { return kMapLargeBlocks && bytes >= kHugeBlockFrom; }

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A mapping of `rounded` bytes aligned to a huge page: one huge page more is
// mapped, and what lies before and after the aligned part is unmapped.
void *MapAligned(size_t rounded) {
    size_t mapped = rounded + kHugePage;
    void *start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    uintptr_t at = reinterpret_cast<uintptr_t>(start);
    uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) munmap(start, aligned - at);
    size_t after = (at + mapped) - (aligned + rounded);
    if (after > 0) munmap(reinterpret_cast<void *>(aligned + rounded), after);
    return reinterpret_cast<void *>(aligned);
}

}  // namespace

void *AllocateFrameMemory(size_t bytes) {
    if (!Mapped(bytes)) return std::malloc(bytes != 0 ? bytes : 1);
    if (bytes > size_t(-1) / 2) return nullptr;
    size_t rounded = Rounded(bytes);
    void *block = MapAligned(rounded);
    // Only a hint: where the kernel has no huge pages to give, or gives them
    // to every mapping anyway, the block is as good as it was.
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void FreeFrameMemory(void *block, size_t bytes) {
    if (block == nullptr) return;
    if (!Mapped(bytes)) {
        std::free(block);
        return;
    }
    munmap(block, Rounded(bytes));
}

void KeepSmallBlocksOnTheHeap() {
    if (!kMapLargeBlocks) return;
    // The heap's own rule once a mapped block is freed: it keeps up to
    // twice the threshold free at its top.
    mallopt(M_MMAP_THRESHOLD, int(kHugeBlockFrom));
    mallopt(M_TRIM_THRESHOLD, int(2 * kHugeBlockFrom));
}

}  // namespace minihost
