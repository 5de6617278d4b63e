// The plain whole-blur formula; see blur_reference.h. Every sum is formed
// in 64 bits and every tap is bounds-tested, which is exactly what the
// engine avoids, so the two share no shortcut.
#include "tests/reference/blur_reference.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// C++ division truncates toward zero, so an inexact quotient of operands with opposite signs comes
// out one too high and is lowered here: -1 / 65536 gives 0, then -1. The denominator must not be
// 0.
int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) { --quotient; }
    return quotient;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Tent over the column x of a wide plane, zeros outside.
int64_t ColumnTentSum(const std::vector<uint16_t> &wide, int32_t width, int32_t height, int32_t x,
                      int32_t y, int32_t r) {
    // The weights rise from 1 at either end to r in the middle and add up to r * r, so a full
    // column of 65280 at r = 50 gives 163200000.
    int64_t sum = 0;
    for (int32_t k = -(r - 1); k <= r - 1; ++k) {
        const int32_t row = y + k;
        if (row >= 0 && row < height) {
            const int32_t weight = r - (k < 0 ? -k : k);
            sum += static_cast<int64_t>(weight) * wide[static_cast<size_t>(row) * width + x];
        }
    }
    return sum;
}

}  // namespace

// A radius of 131073 (2 + 1/65536) gives 196607 / 65536, so 2, while 131074 gives exactly 3. Zero
// and negative radii end at 2.
ReferenceBlurSettings ReferenceSettingsFor(int32_t radius16_16, int32_t intensity16_16) {
    ReferenceBlurSettings settings;
    // (radius + 65534) / 65536 rounded down: 1/65536 above a whole number
    // keeps it, anything more rounds up.
    settings.r = static_cast<int32_t>(
        Clamp(FloorDivide(static_cast<int64_t>(radius16_16) + 65534, 65536), 2, 50));
    // Limiting first keeps the value non-negative, so the plain division below already rounds
    // down. The top, 39321600 / 100 = 393216, brings the gain to 458752.
    const int64_t intensity = Clamp(intensity16_16, 0, 600 * 65536);
    settings.gain = static_cast<int32_t>(65536 + intensity / 100);
    return settings;
}

// Adding a half to 16 * gain / r^2 and doubling both parts leaves one integer division. For r = 3
// and gain 65536 that is 2097161 / 18 = 116508. r must not be 0.
int32_t ReferenceScaleMultiplier(int32_t r, int32_t gain16_16) {
    const int64_t squared = static_cast<int64_t>(r) * r;
    return static_cast<int32_t>(
        FloorDivide(32 * static_cast<int64_t>(gain16_16) + squared, 2 * squared));
}

int64_t ReferenceTentSum(const uint8_t *line, int32_t length, int32_t x, int32_t r) {
    int64_t sum = 0;
    for (int32_t k = -(r - 1); k <= r - 1; ++k) {
        const int32_t i = x + k;
        if (i >= 0 && i < length) { sum += static_cast<int64_t>(r - (k < 0 ? -k : k)) * line[i]; }
    }
    return sum;
}

void ReferenceRowPass(const uint8_t *alpha, int32_t width, int32_t height, int32_t r,
                      uint16_t *wide) {
    const int64_t squared = static_cast<int64_t>(r) * r;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *line = alpha + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            // An all-255 neighbourhood sums to 255 * r * r, which becomes 256 * 255 = 65280, so
            // the result fits 16 bits.
            const int64_t value = FloorDivide(256 * ReferenceTentSum(line, width, x, r), squared);
            wide[static_cast<size_t>(y) * width + x] =
                static_cast<uint16_t>(Clamp(value, 0, 65280));
        }
    }
}

void ReferenceBlurAlpha(const uint8_t *alpha, int32_t width, int32_t height, int32_t r,
                        int32_t gain16_16, uint8_t *out) {
    std::vector<uint16_t> wide(static_cast<size_t>(width) * height);
    // The row pass must finish for the whole plane first, because each column tent also reads rows
    // below the current one.
    ReferenceRowPass(alpha, width, height, r, wide.data());
    const int64_t multiplier = ReferenceScaleMultiplier(r, gain16_16);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int64_t tent = ColumnTentSum(wide, width, height, x, y, r);
            // 524288 is half of 1048576, so the last division rounds to nearest. With r = 2, gain
            // 1.0 and full alpha all around, tent is 261120, which becomes 1020, times 262144
            // gives 267386880, and the result is 255. Higher gains pass 255 and are cut by the
            // clamp.
            const int64_t value =
                FloorDivide(FloorDivide(tent, 256) * multiplier + 524288, 1048576);
            out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(Clamp(value, 0, 255));
        }
    }
}

std::vector<uint8_t> ReferenceBlurAlphaFor(const std::vector<uint8_t> &alpha, int32_t width,
                                           int32_t height, int32_t radius16_16,
                                           int32_t intensity16_16) {
    const ReferenceBlurSettings settings = ReferenceSettingsFor(radius16_16, intensity16_16);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    ReferenceBlurAlpha(alpha.data(), width, height, settings.r, settings.gain, out.data());
    return out;
}
