// An 8-bit image in memory as the tool and the frei0r filter hold it: rows
// of red, green, blue, alpha bytes, packed, straight (not premultiplied)
// alpha.
#ifndef INNERGLOW_SESSION_RGBA_IMAGE_H
#define INNERGLOW_SESSION_RGBA_IMAGE_H

#include <cstdint>
#include <vector>

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows packed
};

// Pixels someone else owns, in the same layout.
struct RgbaView {
    uint8_t *rgba = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

#endif
