// The quick way through the most common PNG files: 8-bit gray, gray and
// alpha, RGB or RGBA, not interlaced, without a transparency chunk. Every
// other file, and every file it finds a fault in, goes to libpng, which
// reports the fault in its own words.
#ifndef INNERGLOW_PNG_QUICK_READ_H
#define INNERGLOW_PNG_QUICK_READ_H

#include <cstdint>
#include <string>
#include <vector>

#include "png/held_bytes.h"
#include "png/png_decode.h"

// Whether the header describes a kind of file the quick way reads.
bool QuickReadApplies(const PngHeader &header);

// The bytes the quick way holds at most: the decompressed rows, laid out in
// the destination itself, and the file's bytes after the header.
uint64_t QuickReadBytes(const PngHeader &header, uint64_t compressedBytes);

enum class QuickRead { Decoded, Declined, Refused };

// Reads the chunks after IHDR and decodes the image into the destination.
// Declined: the file is one for libpng; fileBytes then holds every byte
// read from the source after IHDR, in the file's order, for libpng to read
// before the rest of the source. Refused: the source failed, or the data
// passed the limits; reason says which.
QuickRead QuickReadPixels(PngSource &source, const PngHeader &header, const PngDecodeLimits &limits,
                          const PixelDestination &destination, HeldBytes *fileBytes,
                          std::string *reason);

#endif
