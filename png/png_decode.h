// Decoding a PNG of any standard colour type into 8-bit pixels with four
// channels, in two phases: the header, which tells the size before any
// pixel storage is made, then the pixels. Between the two the caller
// decides whether it has room for the image; the decoder itself never
// waits, and refuses what passes the limits it is given.
#ifndef INNERGLOW_PNG_PNG_DECODE_H
#define INNERGLOW_PNG_PNG_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "pixels/pixel_layout.h"
#include "png/png_source.h"

// The image header (IHDR), checked: every field holds a value the format
// allows, and the sides are at most 2^31 - 1.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t interlace = 0;
    uint8_t chunk[25] = {0};  // the IHDR chunk as read, handed on to libpng
};

// Reads the signature and IHDR from the start of the source. False with a
// one-line reason ("not a PNG file", "corrupt PNG data: ...") otherwise.
bool ReadPngHeader(PngSource &source, PngHeader *header, std::string *reason);

// The bytes the decoder holds at most for this image: the pixels, its own
// row storage, and compressedBytes of compressed data (the source's size
// when known; 0 counts none).
uint64_t PngDecodeBytes(const PngHeader &header, uint64_t compressedBytes);

// What the decoder may take besides the pixels; past any of them it stops
// with "over the memory budget".
struct PngDecodeLimits {
    uint64_t compressedBytes = UINT64_MAX;  // the file's bytes it holds at once
    uint32_t chunkBytes = 8000000;          // the longest chunk besides the image data
    uint64_t workingBytes = 64u << 20;      // libpng's own: rows, zlib's window, a chunk
};

// Where the pixels go: reserve returns storage of at least `bytes` bytes
// (asked once or twice, for at most PngDecodeBytes without the compressed
// data, and decoded in place there); the image's rows are then at its
// start, packed, in the order asked for.
// With keepSixteenBits, a 16-bit file's pixels are red, green, blue and
// alpha samples of 16 bits in the machine's byte order (8 bytes a pixel),
// whatever order says; files of fewer bits are decoded as ever.
struct PixelDestination {
    uint8_t *(*reserve)(void *self, size_t bytes) = nullptr;
    void *self = nullptr;
    PixelOrder order = OrderRgba;
    bool keepSixteenBits = false;
};

// Decodes the rest of the source, just past the header, into the
// destination. False with a one-line reason that does not name the file
// (the caller does).
bool DecodePng(PngSource &source, const PngHeader &header, const PngDecodeLimits &limits,
               const PixelDestination &destination, std::string *reason);

// Reduces a 16-bit sample to 8 bits, rounding to the nearest step.
inline uint8_t ReduceSample16(uint32_t value16) {
    return static_cast<uint8_t>((value16 * 255u + 32767u) / 65535u);
}

#endif
