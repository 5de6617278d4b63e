// The quick way through the most common PNG files: 8-bit gray, gray and
// alpha, RGB or RGBA, not interlaced, without a transparency chunk. Every
// other file, and every file with a fault, is left to libpng.
#ifndef INNERGLOW_TOOL_PNG_FAST_READ_H
#define INNERGLOW_TOOL_PNG_FAST_READ_H

#include <cstdint>
#include <cstdio>

#include "tool/png_read.h"

struct PngHeaderFields {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t compression = 0;
    uint8_t filter = 0;
    uint8_t interlace = 0;
};

// Whether the header describes a kind of file the quick way reads.
bool FastReadApplies(const PngHeaderFields &header);

// The bytes the quick way holds at most: the decompressed rows, laid out in
// the destination itself, and the compressed data (at most the file's size).
uint64_t FastReadBytes(const PngHeaderFields &header, uint64_t fileBytes);

// Reads the chunks after IHDR from file (positioned just past IHDR) and
// decodes the image into the destination. Returns false when it declines:
// an unusual chunk, a checksum that does not match, data that does not
// decompress to exactly the image, a read error or an early end. libpng then
// reads the file again and reports what is wrong, in its own words.
bool FastReadPixels(FILE *file, const PngHeaderFields &header, const PixelDestination &destination);

#endif
