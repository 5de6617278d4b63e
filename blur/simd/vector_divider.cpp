// The vector passes' divider: the search for the multiplier and shift, and
// the quotient of one lane (see vector_divider.h for why it is exact).
#include "blur/simd/vector_divider.h"

#include <cstdint>

VectorDivider MakeVectorDivider(int32_t divisor) {
    const uint64_t d = divisor < 2 ? 2 : static_cast<uint64_t>(divisor);
    VectorDivider divider = {0, 0};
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

uint32_t DivideByVectorDivider(uint32_t tent, VectorDivider divider) {
    const uint64_t n = static_cast<uint64_t>(tent << divider.shift);
    return static_cast<uint32_t>((n * divider.multiplier) >> 32);
}
