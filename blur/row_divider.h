/*
 * Exact division of the first pass's scaled tent sums by r * r without a
 * divide instruction per sample: the divisor's magic multiplier and shift
 * are found once per call (signed division by an invariant integer), and
 * each quotient is then one widening multiply, an add and a shift.
 *
 * The functions have internal linkage: the vector variants include this
 * file in code built for wider instruction sets, and no copy of theirs may
 * stand in for the plain one.
 */
#ifndef INNERGLOW_BLUR_ROW_DIVIDER_H
#define INNERGLOW_BLUR_ROW_DIVIDER_H

#include <cmath>
#include <cstdint>

struct RowDivider {
    int32_t multiplier;
    int32_t shift;
    bool negative; /* the divisor was negative: quotients change sign */
};

/* A zero divisor cannot come from a radius; it is treated as 1 so that the
 * pass stays defined. */
static inline RowDivider MakeRowDivider(int32_t divisor)
{
    int64_t magnitude = divisor < 0 ? -static_cast<int64_t>(divisor) : divisor;
    if (magnitude == 0) {
        magnitude = 1;
    }
    int32_t bits = 0;
    for (int64_t rest = magnitude - 1; rest != 0; rest >>= 1) {
        ++bits;
    }
    if (bits < 1) {
        bits = 1;
    }
    const double power = std::pow(2.0, static_cast<double>(31 + bits));
    const double scaled = std::floor(power / static_cast<double>(magnitude));
    RowDivider divider;
    divider.multiplier = static_cast<int32_t>(static_cast<int64_t>(scaled) + 1 - (int64_t{1} << 32));
    divider.shift = bits - 1;
    divider.negative = divisor < 0;
    return divider;
}

/* n / divisor rounded toward zero, which is the floor for the non-negative
 * sums the passes produce. The sums are formed modulo 2^32: they cannot wrap
 * for any n that the first pass forms from 8-bit samples, and a wrap from
 * a nonsensical n stays defined. */
static inline int32_t DivideByRowDivider(int32_t n, RowDivider divider)
{
    const int64_t product = static_cast<int64_t>(n) * divider.multiplier;
    const int32_t high = static_cast<int32_t>(product >> 32);
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(high));
    uint32_t quotient = static_cast<uint32_t>(sum >> divider.shift) + (n < 0 ? 1u : 0u);
    if (divider.negative) {
        quotient = 0u - quotient;
    }
    return static_cast<int32_t>(quotient);
}

/* The vector passes divide the same sums with an unsigned multiplier that
 * needs no sign fix: for n up to 65280 x d (256 x the largest tent sum),
 * floor(n / d) = (n x m) >> shift with shift >= 32 the bit length of
 * 65280 x d^2 and m = ceil(2^shift / d), since the error n x (m d - 2^shift)
 * stays below 2^shift. Then the quotient is the upper half of a 32 x 32-bit
 * product shifted right by shift - 32. Meant for the radii the driver uses
 * (d = 4 to 2500). */
struct WideDivider {
    uint32_t multiplier;
    int32_t shift; /* at least 32 */
};

static inline WideDivider MakeWideDivider(int32_t divisor)
{
    const uint64_t d = divisor < 2 ? 2 : static_cast<uint64_t>(divisor);
    int32_t shift = 0;
    for (uint64_t bound = 65280 * d * d; bound != 0; bound >>= 1) {
        ++shift;
    }
    if (shift < 32) {
        shift = 32;
    }
    WideDivider divider;
    divider.multiplier = static_cast<uint32_t>(((uint64_t{1} << shift) + d - 1) / d);
    divider.shift = shift;
    return divider;
}

/* The vector passes' quotient, one lane at a time. */
static inline uint32_t DivideByWideDivider(uint32_t n, WideDivider divider)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * divider.multiplier) >> divider.shift);
}

#endif
