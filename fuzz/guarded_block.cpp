// Canary-guarded heap blocks: the pattern, the allocation and the checks.
#include "fuzz/guarded_block.h"

// The low byte of offset * 37 repeats every 256 bytes, so the XOR with the higher bits sets those
// repeats apart: offset 0 gives 0x5B, offset 256 gives 0x5A.
uint8_t CanaryByte(size_t offset) {
    return static_cast<uint8_t>((offset * 37u + 0x5Bu) ^ (offset >> 8));
}

GuardedBlock MakeGuardedBlock(size_t size, size_t margin) {
    GuardedBlock block;
    block.size = size;
    block.margin = margin;
    const size_t total = size + 2 * margin;
    block.storage.reset(new uint8_t[total]);
    for (size_t i = 0; i < total; ++i) block.storage[i] = CanaryByte(i);
    return block;
}

uint8_t *BlockData(const GuardedBlock &block) { return block.storage.get() + block.margin; }

// Offsets count from the start of storage, left margin included, because the pattern was laid down
// from there. An empty range passes.
bool CanaryRangeIntact(const GuardedBlock &block, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (block.storage[i] != CanaryByte(i)) return false;
    }
    return true;
}

bool MarginsIntact(const GuardedBlock &block) {
    const size_t total = block.size + 2 * block.margin;
    return CanaryRangeIntact(block, 0, block.margin) &&
           CanaryRangeIntact(block, block.margin + block.size, total);
}
