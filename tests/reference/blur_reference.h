// The inner glow blur computed the plain way, for checking the engine, the
// module and the tool against: direct tent sums over each row and then each
// column, samples outside the plane counted as 0, with no zones and no
// running sums, so that it is obviously the formula and nothing else.
//
// Every output is min(255, ((T2 >> 8) x M + 2^19) >> 20), T2 the column
// tent over floor(256 x T1 / r^2), T1 the row tent over the alpha plane,
// M = round(16 x gain / r^2), halves up.
#ifndef INNERGLOW_TESTS_REFERENCE_BLUR_REFERENCE_H
#define INNERGLOW_TESTS_REFERENCE_BLUR_REFERENCE_H

#include <cstdint>
#include <vector>

// What the blur driver makes of its two 16.16 inputs.
struct ReferenceBlurSettings {
    int32_t r;     // tent radius, 2 to 50
    int32_t gain;  // 16.16, 65536 (1.0) to 458752 (7.0)
};

// Radius: whole pixels, any fraction above 1/65536 rounds up, limited to
// 2..50. Gain: 1.0 + Intensity / 100 with Intensity limited to 0..600.0.
ReferenceBlurSettings ReferenceSettingsFor(int32_t radius16_16, int32_t intensity16_16);

// The column pass's multiplier: 16 x gain / r^2 rounded, halves up.
int32_t ReferenceScaleMultiplier(int32_t r, int32_t gain16_16);

// The tent sum of radius r at position x of a line of length samples,
// zeros outside the line. Weights r - |k| for |k| < r.
int64_t ReferenceTentSum(const uint8_t *line, int32_t length, int32_t x, int32_t r);

// The row pass alone: wide[y * width + x] = floor(256 x T1 / r^2), at most
// 65280.
void ReferenceRowPass(const uint8_t *alpha, int32_t width, int32_t height, int32_t r,
                      uint16_t *wide);

// The whole blur of a packed width x height plane (row bytes = width) into
// out (same layout; may not alias alpha).
void ReferenceBlurAlpha(const uint8_t *alpha, int32_t width, int32_t height, int32_t r,
                        int32_t gain16_16, uint8_t *out);

// The same for the driver's 16.16 inputs, returning the blurred plane.
std::vector<uint8_t> ReferenceBlurAlphaFor(const std::vector<uint8_t> &alpha, int32_t width,
                                           int32_t height, int32_t radius16_16,
                                           int32_t intensity16_16);

#endif
