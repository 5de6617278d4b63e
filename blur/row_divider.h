// Exact division of the first pass's scaled tent sums by r * r without a
// divide instruction per sample: the divisor's magic multiplier and shift
// are found once per call (signed division by an invariant integer), and
// each quotient is then one widening multiply, an add and a shift. The
// plain row pass divides with it; the vector passes have their own divider
// (simd/vector_divider.h).
#ifndef INNERGLOW_BLUR_ROW_DIVIDER_H
#define INNERGLOW_BLUR_ROW_DIVIDER_H

#include <cmath>
#include <cstdint>

struct RowDivider {
    int32_t multiplier;
    int32_t shift;
    bool negative;  // the divisor was negative: quotients change sign
};

// A zero divisor cannot come from a radius; it is treated as 1 so that the
// pass stays defined.
inline RowDivider MakeRowDivider(int32_t divisor) {
    int64_t magnitude = divisor < 0 ? -static_cast<int64_t>(divisor) : divisor;
    if (magnitude == 0) { magnitude = 1; }
    int32_t bits = 0;
    for (int64_t rest = magnitude - 1; rest != 0; rest >>= 1) { ++bits; }
    if (bits < 1) { bits = 1; }
    const double power = std::pow(2.0, static_cast<double>(31 + bits));
    const double scaled = std::floor(power / static_cast<double>(magnitude));
    RowDivider divider;
    divider.multiplier =
        static_cast<int32_t>(static_cast<int64_t>(scaled) + 1 - (int64_t{1} << 32));
    divider.shift = bits - 1;
    divider.negative = divisor < 0;
    return divider;
}

// n / divisor rounded toward zero, which is the floor for the non-negative
// sums the passes produce. The sums are formed modulo 2^32: they cannot wrap
// for any n that the first pass forms from 8-bit samples, and a wrap from
// a nonsensical n stays defined.
inline int32_t DivideByRowDivider(int32_t n, RowDivider divider) {
    const int64_t product = static_cast<int64_t>(n) * divider.multiplier;
    const int32_t high = static_cast<int32_t>(product >> 32);
    const int32_t sum =
        static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(high));
    uint32_t quotient = static_cast<uint32_t>(sum >> divider.shift) + (n < 0 ? 1u : 0u);
    if (divider.negative) { quotient = 0u - quotient; }
    return static_cast<int32_t>(quotient);
}

#endif
