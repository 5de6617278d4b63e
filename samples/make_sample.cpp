// Draws the bundled sample image: a rounded tablet with a round hole and a
// notch, coloured by a diagonal gradient, on a transparent background. Its
// edges are anti-aliased by 8 x 8 supersampling, so the alpha has real
// intermediate values for the glow to blur. Usage: make_sample OUTPUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tool/png_write.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr int kSubsamples = 8;

// Signed distance to a rounded rectangle centred at (cx, cy): negative inside.
double RoundedRectDistance(double x, double y, double cx, double cy, double halfW, double halfH,
                           double corner) {
    double qx = std::fabs(x - cx) - (halfW - corner);
    double qy = std::fabs(y - cy) - (halfH - corner);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - corner;
}

double CircleDistance(double x, double y, double cx, double cy, double radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// The tablet minus the hole and minus a bite out of its lower-right edge.
bool InsideShape(double x, double y) {
    bool tablet = RoundedRectDistance(x, y, 128, 96, 104, 72, 34) < 0;
    bool hole = CircleDistance(x, y, 150, 84, 26) < 0;
    bool notch = CircleDistance(x, y, 222, 160, 30) < 0;
    return tablet && !hole && !notch;
}

uint8_t Coverage(int px, int py) {
    int inside = 0;
    for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx)
            inside += InsideShape(px + (sx + 0.5) / kSubsamples, py + (sy + 0.5) / kSubsamples);
    return static_cast<uint8_t>((inside * 255 + 32) / (kSubsamples * kSubsamples));
}

uint8_t Mix(int from, int to, double t) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * t));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.png\n");
        return 2;
    }
    RgbaImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgba.assign(size_t(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *pixel = &image.rgba[(size_t(y) * kWidth + x) * 4];
            uint8_t alpha = Coverage(x, y);
            if (alpha == 0) continue;
            double t = (double(x) / kWidth + double(y) / kHeight) * 0.5;
            pixel[0] = Mix(24, 120, t);  // teal to violet
            pixel[1] = Mix(96, 40, t);
            pixel[2] = Mix(150, 160, t);
            pixel[3] = alpha;
        }
    }
    std::string reason;
    if (!WritePngAtomically(argv[1], image, &reason)) {
        std::fprintf(stderr, "make_sample: %s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    return 0;
}
