// Memory for whole frames and the module's large blocks. A 4K frame is
// 8,100 pages of 4 KiB, and faulting each in costs more than the pass that
// first writes it; blocks this large are aligned to and asked for as huge
// pages where the kernel has them on request. Frame storage is also left
// unfilled: the first pass over a buffer writes every pixel, so a zero
// fill before it would only touch each page twice.
#ifndef INNERGLOW_MINIHOST_FRAME_MEMORY_H
#define INNERGLOW_MINIHOST_FRAME_MEMORY_H

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace minihost {

// A block of at least bytes, or nullptr; free it with FreeFrameMemory and
// the same size.
void *AllocateFrameMemory(size_t bytes);
void FreeFrameMemory(void *block, size_t bytes);

// For a program that owns its process: every block smaller than frame
// memory's large ones comes from the C library's heap. Left alone, the heap
// maps each block of a few hundred KiB on its own (a PNG encoder's bands),
// faulting it in and unmapping it when freed, until a large block freed
// first raises its threshold.
void KeepSmallBlocksOnTheHeap();

// An allocator of frame memory whose resize() leaves new bytes as they are.
template <class T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <class U>
    FrameAllocator(const FrameAllocator<U> &) {}
    T *allocate(size_t count) {
        if (count > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void *block = AllocateFrameMemory(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t count) { FreeFrameMemory(block, count * sizeof(T)); }
    template <class U>
    void construct(U *place) noexcept {
        ::new (static_cast<void *>(place)) U;
    }
    template <class U, class... Args>
    void construct(U *place, Args &&...args) {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const FrameAllocator<U> &) const {
        return true;
    }
    template <class U>
    bool operator!=(const FrameAllocator<U> &) const {
        return false;
    }
};

using FrameBytes = std::vector<unsigned char, FrameAllocator<unsigned char>>;

}  // namespace minihost

#endif
