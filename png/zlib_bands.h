// The PNG encoder's bands deflated by zlib, in builds without libdeflate:
// each band is deflated on its own, from a fresh stream, into a piece of the
// image's one raw deflate stream. A band before the last ends with a sync
// flush, which ends its last block without marking it final and pads to a
// byte with an empty stored block, so the next band's piece follows it
// directly; the last band ends the stream. No band looks into another, so a
// band's bytes are the same on any thread.
#ifndef INNERGLOW_PNG_ZLIB_BANDS_H
#define INNERGLOW_PNG_ZLIB_BANDS_H

#include <cstddef>
#include <cstdint>

#include "png/png_encode.h"

// The zlib level for a setting, for an image of several bands or of one
// (which costs little at any level and gets a stronger one).
int ZlibBandLevel(PngCompression compression, bool severalBands);

// The room a band of rawBytes needs at most, whatever its data.
size_t ZlibBandBound(size_t rawBytes);

// Deflates the band into out (room bytes) and returns the bytes written, or
// 0 when they do not fit or zlib fails. Throws std::bad_alloc when zlib runs
// out of memory.
size_t DeflateBandWithZlib(const uint8_t *raw, size_t rawBytes, int level, bool lastBand,
                           uint8_t *out, size_t room);

#endif
