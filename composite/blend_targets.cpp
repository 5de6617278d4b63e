// The tables of composite/blend_targets.h, in integer arithmetic: each value
// is the formula on b / 255 and s / 255 times 255, rounded half up, worked
// as floor((2 x numerator + denominator) / (2 x denominator)) where the
// formula is a fraction, and by comparing squares where it is a root.
#include "composite/blend_targets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Cb / (1 - Cs), at most 1.
uint32_t ColorDodge(int64_t b, int64_t s) {
    if (b == 0) return 0;
    if (s == 255) return 255;
    int64_t d = 255 - s;  // 255 b / d, rounded half up
    return uint32_t(std::min<int64_t>(255, (510 * b + d) / (2 * d)));
}

// 1 - min(1, (1 - Cb) / Cs); 255 - x rounded half up is 255 - x rounded
// half down.
uint32_t ColorBurn(int64_t b, int64_t s) {
    if (b == 255) return 255;
    if (s == 0) return 0;
    int64_t down = (510 * (255 - b) + s - 1) / (2 * s);  // 255 (255 - b) / s, halves down
    return uint32_t(255 - std::min<int64_t>(255, down));
}

// Whether b + t (sqrt(255 b) - b) / 255 + 1/2 >= k: 2 t sqrt(255 b) >= r.
bool RootReaches(int64_t b, int64_t t, int64_t k) {
    int64_t r = 510 * (k - b) - 255 + 2 * t * b;
    return r <= 0 || 4 * t * t * 255 * b >= r * r;
}

uint32_t SoftLight(int64_t b, int64_t s) {
    if (s <= 127) {  // b - (255 - 2s) b (255 - b) / 255^2, halves up
        int64_t n = (255 - 2 * s) * b * (255 - b);
        return uint32_t(b - (2 * n + 65024) / 130050);
    }
    int64_t t = 2 * s - 255;
    if (b <= 63) {  // b + t b (16 b^2 - 3060 b + 195075) / (255 * 255^2)
        int64_t n = t * b * (16 * b * b - 3060 * b + 195075), d = 255 * 65025;
        return uint32_t(b + (2 * n + d) / (2 * d));
    }
    // The largest k with the exact value + 1/2 >= k, from an estimate.
    double value = b + t * (std::sqrt(255.0 * double(b)) - double(b)) / 255.0;
    int64_t k = int64_t(std::floor(value + 0.5));
    while (k > 0 && !RootReaches(b, t, k)) --k;
    while (k < 255 && RootReaches(b, t, k + 1)) ++k;
    return uint32_t(k);
}

// One mode's table, filled when first asked for; static storage, so no
// allocation can fail in a host.
struct TargetTable {
    explicit TargetTable(uint32_t (*target)(int64_t b, int64_t s)) {
        for (int64_t s = 0; s < 256; ++s)
            for (int64_t b = 0; b < 256; ++b) values[s * 256 + b] = target(b, s);
    }
    std::array<uint32_t, 256 * 256> values;
};

}  // namespace

const uint32_t *BlendTargetTable(BlendMode mode) {
    switch (mode) {
        case BlendColorDodge: {
            static const TargetTable table(ColorDodge);
            return table.values.data();
        }
        case BlendColorBurn: {
            static const TargetTable table(ColorBurn);
            return table.values.data();
        }
        case BlendSoftLight: {
            static const TargetTable table(SoftLight);
            return table.values.data();
        }
        default: return nullptr;
    }
}
