// Heap blocks with canary bytes on both sides, for the fuzz targets.
//
// The address sanitizer sees a write past the end of an allocation, but not
// a write into a margin that lies inside the same allocation: a host hands
// the module buffers with row padding and the module's own planes sit
// inside host blocks. So every block the targets hand over is surrounded by
// a margin of a known byte pattern, checked after each call.
#ifndef INNERGLOW_FUZZ_GUARDED_BLOCK_H
#define INNERGLOW_FUZZ_GUARDED_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct GuardedBlock {
    std::unique_ptr<uint8_t[]> storage;  // margin, size bytes, margin
    size_t size = 0;
    size_t margin = 0;
};

// The canary byte at an offset of the storage: varies with the position, so
// neither a fill with one value nor a shifted copy leaves it intact.
uint8_t CanaryByte(size_t offset);

// A block of size usable bytes, every byte (usable ones too) set to the
// canary pattern.
GuardedBlock MakeGuardedBlock(size_t size, size_t margin = 64);

// First usable byte.
uint8_t *BlockData(const GuardedBlock &block);

// Whether the storage bytes in [begin, end) still hold the canary pattern.
bool CanaryRangeIntact(const GuardedBlock &block, size_t begin, size_t end);

// Whether both margins still hold the canary pattern.
bool MarginsIntact(const GuardedBlock &block);

#endif
