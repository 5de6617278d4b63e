// Exact division of the first pass's scaled tent sums by r * r without a
// divide instruction per sample: the divisor's magic multiplier and shift
// are found once per call (signed division by an invariant integer), and
// each quotient is then one widening multiply, an add and a shift.
//
// The functions have internal linkage: the vector variants include this
// file in code built for wider instruction sets, and no copy of theirs may
// stand in for the plain one.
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
static inline RowDivider MakeRowDivider(int32_t divisor) {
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
static inline int32_t DivideByRowDivider(int32_t n, RowDivider divider) {
    const int64_t product = static_cast<int64_t>(n) * divider.multiplier;
    const int32_t high = static_cast<int32_t>(product >> 32);
    const int32_t sum =
        static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(high));
    uint32_t quotient = static_cast<uint32_t>(sum >> divider.shift) + (n < 0 ? 1u : 0u);
    if (divider.negative) { quotient = 0u - quotient; }
    return static_cast<int32_t>(quotient);
}

// The vector passes divide the same sums with an unsigned multiplier that
// needs neither a sign fix nor a final shift: floor(256 T / d) is the upper
// half of (T << shift) x m, with m = ceil(2^(40 - shift) / d) below 2^32.
// Writing m d = 2^(40 - shift) + e, the product over 2^32 exceeds 256 T / d
// by T 2^shift e / (d 2^32), which stays below 1/d, and so cannot reach the
// next whole number, as long as 255 d 2^shift e < 2^32; the smallest shift
// that makes m fit meets that for every r from 2 to 50.
struct WideDivider {
    uint32_t multiplier;
    int32_t shift;  // applied to T before the multiply
};

static inline WideDivider MakeWideDivider(int32_t divisor) {
    const uint64_t d = divisor < 2 ? 2 : static_cast<uint64_t>(divisor);
    WideDivider divider = {0, 0};
    for (int32_t shift = 0; shift <= 24; ++shift) {
        const uint64_t target = uint64_t{1} << (40 - shift);
        const uint64_t multiplier = (target + d - 1) / d;
        const uint64_t excess = multiplier * d - target;
        const uint64_t largest = 255 * d << shift;  // T << shift at its largest
        if (multiplier < (uint64_t{1} << 32) && largest < (uint64_t{1} << 32) &&
            (excess == 0 || largest * excess < (uint64_t{1} << 32))) {
            divider.multiplier = static_cast<uint32_t>(multiplier);
            divider.shift = shift;
            break;
        }
    }
    return divider;
}

// The vector passes' quotient floor(256 T / d), one lane at a time.
static inline uint32_t DivideByWideDivider(uint32_t tent, WideDivider divider) {
    const uint64_t n = static_cast<uint64_t>(tent << divider.shift);
    return static_cast<uint32_t>((n * divider.multiplier) >> 32);
}

#endif
