// Builds the benchmark's alpha plane: a large soft ellipse, a ring, a row of
// rounded boxes like title letters and a diagonal feathered band, each with
// an edge that falls off over a few to a few dozen pixels.
#include "bench/realistic_alpha.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Coverage from a signed distance (negative inside) and a feather width.
double Coverage(double distance, double feather) {
    const double t = 0.5 - distance / feather;
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

double RoundedBoxDistance(double x, double y, double cx, double cy, double halfWidth,
                          double halfHeight, double radius) {
    const double qx = std::fabs(x - cx) - halfWidth + radius;
    const double qy = std::fabs(y - cy) - halfHeight + radius;
    const double outside = std::hypot(qx > 0 ? qx : 0, qy > 0 ? qy : 0);
    const double inside = std::fmin(std::fmax(qx, qy), 0.0);
    return outside + inside - radius;
}

}  // namespace

std::vector<uint8_t> RealisticAlpha(int32_t width, int32_t height) {
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    const double w = width, h = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Soft ellipse left of centre.
            const double ex = (px - 0.33 * w) / (0.22 * w), ey = (py - 0.45 * h) / (0.30 * h);
            double alpha = Coverage((std::sqrt(ex * ex + ey * ey) - 1.0) * 0.22 * w, 40.0);
            // A ring on the right.
            const double ring =
                std::fabs(std::hypot(px - 0.75 * w, py - 0.35 * h) - 0.14 * h) - 0.03 * h;
            alpha = std::fmax(alpha, Coverage(ring, 3.0));
            // Title-like rounded boxes along the bottom.
            for (int32_t i = 0; i < 8; ++i) {
                const double cx = (0.12 + 0.1 * i) * w;
                alpha = std::fmax(alpha, Coverage(RoundedBoxDistance(px, py, cx, 0.82 * h,
                                                                     0.035 * w, 0.06 * h, 12.0),
                                                  1.5));
            }
            // A feathered diagonal band at half strength.
            const double band = std::fabs((px - py * 0.6) - 0.45 * w) - 0.02 * w;
            alpha = std::fmax(alpha, 0.5 * Coverage(band, 24.0));
            plane[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::lround(alpha * 255.0));
        }
    }
    return plane;
}
