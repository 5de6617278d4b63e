// The blur's limits, which the effect's declared ranges are made from.
#ifndef INNERGLOW_BLUR_BLUR_LIMITS_H
#define INNERGLOW_BLUR_BLUR_LIMITS_H

#include <cstdint>

// The tent radius in whole pixels. A radius above 181 would overflow the
// first pass's 32-bit sums; 50 keeps them well inside.
constexpr int32_t kSmallestRadius = 2;
constexpr int32_t kLargestRadius = 50;

// Intensity's largest value, 600.0 in 16.16: the second pass's arithmetic
// stays inside 32 bits only for gains up to 7.0.
constexpr int32_t kLargestIntensity = 600 * 65536;

#endif
