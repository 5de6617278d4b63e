// Joining independently compressed raw deflate streams into one stream, so
// that the bands of an image can be compressed on several threads by a
// library that only writes whole streams.
#ifndef INNERGLOW_PNG_DEFLATE_BANDS_H
#define INNERGLOW_PNG_DEFLATE_BANDS_H

#include <cstddef>
#include <cstdint>

// Walks the blocks of a complete raw deflate stream of `size` bytes. On
// success returns true with the bit offset of the final block's header and
// the bit offset just past its end-of-block code. The data must be readable
// for 8 bytes past `size` (the walker reads whole words).
bool FindFinalBlock(const uint8_t *data, size_t size, uint64_t *finalHeaderBit, uint64_t *endBit);

// Turns a complete raw deflate stream into one that continues: the final
// block is marked not final and an empty stored block (the marker a sync
// flush writes) ends the data on a byte boundary, so another stream can
// follow it. Returns the new size (at most size + 5; the buffer must hold
// that many bytes and 8 more for the walker), or 0 when the data is not a
// deflate stream.
size_t MakeStreamContinue(uint8_t *data, size_t size);

#endif
