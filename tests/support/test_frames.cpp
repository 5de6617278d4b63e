/*
 * Computes RGBA test pictures from pixel position alone, so equal arguments give equal bytes. The
 * opaque frame is the disc frame with its alpha bytes overwritten.
 */
#include "tests/support/test_frames.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t Byte(double value) { return static_cast<uint8_t>(std::lround(value)); }

}  // namespace

std::vector<uint8_t> ShapeFrame(int width, int height, int shift) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    double cx = (width - 1) / 2.0 + shift, cy = (height - 1) / 2.0;
    double radius = 0.42 * std::min(width, height) + 1.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            double distance = std::hypot(x - cx, y - cy);
            // Alpha falls linearly over the outer 3 pixels: in a 100 by 100 frame the radius is
            // 43, so cover is 1 up to distance 40 and 0 from 43.
            double cover = std::min(1.0, std::max(0.0, (radius - distance) / 3.0));
            // The max avoids dividing by zero in a frame one pixel wide.
            p[0] = Byte(255.0 * x / std::max(1, width - 1));
            p[1] = Byte(255.0 * y / std::max(1, height - 1));
            p[2] = uint8_t((x * 7 + y * 13 + shift) & 0xFF);
            p[3] = Byte(255.0 * cover);
        }
    return rgba;
}

std::vector<uint8_t> OpaqueFrame(int width, int height) {
    std::vector<uint8_t> rgba = ShapeFrame(width, height);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}
