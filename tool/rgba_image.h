// An 8-bit image in memory as the tool reads and writes it: rows of
// red, green, blue, alpha bytes, straight (not premultiplied) alpha.
#ifndef INNERGLOW_TOOL_RGBA_IMAGE_H
#define INNERGLOW_TOOL_RGBA_IMAGE_H

#include <cstdint>
#include <vector>

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows packed
};

#endif
