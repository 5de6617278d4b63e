// Reading a PNG file of any standard colour type into 8-bit pixels with four
// channels, in the order the caller asks for.
#ifndef INNERGLOW_TOOL_PNG_READ_H
#define INNERGLOW_TOOL_PNG_READ_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/rgba_image.h"

// Called with the size from the file's header, before any pixel storage is
// made. decodeBytes is what the reader itself will hold while decoding.
// Returns false and fills reason to refuse the image.
typedef bool (*ImageSizeCheck)(const void *context, uint32_t width, uint32_t height,
                               uint64_t decodeBytes, std::string *reason);

struct PngReadLimits {
    ImageSizeCheck checkSize = nullptr;  // null: every size the format allows
    const void *checkContext = nullptr;
};

enum PixelOrder { OrderRgba, OrderArgb };

// Where the pixels go: reserve returns storage of at least `bytes` bytes (the
// reader asks once, for a little more than width * height * 4, and decodes
// in place there); the image's rows are then at its start, packed.
struct PixelDestination {
    uint8_t *(*reserve)(void *self, size_t bytes) = nullptr;
    void *self = nullptr;
    PixelOrder order = OrderRgba;
};

// Decodes path into the destination and sets *width and *height, or returns
// false with a one-line reason that does not repeat the file name (the
// caller adds it).
bool ReadPngPixels(const std::string &path, const PngReadLimits &limits,
                   const PixelDestination &destination, int32_t *width, int32_t *height,
                   std::string *reason);

// The same into an RGBA image.
bool ReadPngImage(const std::string &path, const PngReadLimits &limits, RgbaImage *image,
                  std::string *reason);

// Reduces a 16-bit sample to 8 bits, rounding to the nearest step.
inline uint8_t ReduceSample16(uint32_t value16) {
    return static_cast<uint8_t>((value16 * 255u + 32767u) / 65535u);
}

#endif
