// The bytes the decoder holds from its source, in the storage the source
// names (png_source.h); growing them leaves the new bytes unset, since the
// source's reads write every one.
#ifndef INNERGLOW_PNG_HELD_BYTES_H
#define INNERGLOW_PNG_HELD_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "png/png_source.h"

// Lets a standard container draw its memory from a HeldStorage, falling back on malloc and free
// where a function is null. The storage travels with the allocator through copies and rebinding,
// so a block is released by the same pair that made it.
template <class T>
struct HeldAllocator {
    using value_type = T;
    HeldStorage storage;
    HeldAllocator() = default;
    explicit HeldAllocator(const HeldStorage &given) : storage(given) {}
    template <class U>
    HeldAllocator(const HeldAllocator<U> &other) : storage(other.storage) {}
    T *allocate(size_t count) {
        // Without this check the product below could wrap and yield a block too small for count
        // elements.
        if (count > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        size_t bytes = count * sizeof(T);
        // malloc(0) may return null, which the next line would take for exhaustion.
        void *block = storage.allocate ? storage.allocate(bytes) : std::malloc(bytes ? bytes : 1);
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t count) {
        // Tested apart from allocate, so a source must set both functions or neither; otherwise a
        // block reaches the wrong release.
        if (storage.release)
            storage.release(block, count * sizeof(T));
        else
            std::free(block);
    }
    // Chosen when a vector grows by resize(n): U without parentheses is default-initialized, so a
    // uint8_t is not zeroed.
    template <class U>
    void construct(U *place) noexcept {
        ::new (static_cast<void *>(place)) U;
    }
    template <class U, class... Args>
    void construct(U *place, Args &&...args) {
        ::new (static_cast<void *>(place)) U(static_cast<Args &&>(args)...);
    }
    template <class U>
    bool operator==(const HeldAllocator<U> &other) const {
        // Equal allocators may free each other's blocks, which lets a vector's move assignment
        // take over the block instead of copying elements.
        return storage.allocate == other.storage.allocate &&
               storage.release == other.storage.release;
    }
    template <class U>
    bool operator!=(const HeldAllocator<U> &other) const {
        return !(*this == other);
    }
};

using HeldBytes = std::vector<uint8_t, HeldAllocator<uint8_t>>;

#endif
