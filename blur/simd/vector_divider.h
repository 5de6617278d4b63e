// The vector passes' exact division of the first pass's tent sums by r * r.
// Unlike the plain row pass's divider (row_divider.h) it needs neither a
// sign fix nor a final shift, which suits lanes of unsigned 32-bit
// products: floor(256 T / d) is the upper half of (T << shift) x m, with
// m = ceil(2^(40 - shift) / d) below 2^32. Writing m d = 2^(40 - shift) + e,
// the product over 2^32 exceeds 256 T / d by T 2^shift e / (d 2^32), which
// stays below 1/d, and so cannot reach the next whole number, as long as
// 255 d 2^shift e < 2^32; the smallest shift that makes m fit meets that
// for every r from 2 to 50.
//
// The functions are built once, for the baseline processor: each variant's
// lanes only broadcast the multiplier and shift found here.
#ifndef INNERGLOW_BLUR_SIMD_VECTOR_DIVIDER_H
#define INNERGLOW_BLUR_SIMD_VECTOR_DIVIDER_H

#include <cstdint>

struct VectorDivider {
    uint32_t multiplier;  // 0 when no shift up to 24 makes the division exact
    int32_t shift;        // applied to T before the multiply
};

// The multiplier and shift for divisor d (r * r); a divisor below 2 is
// treated as 2.
VectorDivider MakeVectorDivider(int32_t divisor);

// floor(256 T / d) the way every lane computes it, one tent sum at a time.
uint32_t DivideByVectorDivider(uint32_t tent, VectorDivider divider);

#endif
