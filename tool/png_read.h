// Reading a PNG file of any standard colour type into an 8-bit RGBA image.
#ifndef INNERGLOW_TOOL_PNG_READ_H
#define INNERGLOW_TOOL_PNG_READ_H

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

// Fills image and returns true, or returns false with a one-line reason that
// does not repeat the file name (the caller adds it).
bool ReadPngImage(const std::string &path, const PngReadLimits &limits, RgbaImage *image,
                  std::string *reason);

// Reduces a 16-bit sample to 8 bits, rounding to the nearest step.
inline uint8_t ReduceSample16(uint32_t value16) {
    return static_cast<uint8_t>((value16 * 255u + 32767u) / 65535u);
}

#endif
