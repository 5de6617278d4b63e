// The first pass's two multiply-and-shift divisions, the plain pass's and
// the vector passes': exact for every scaled tent sum that 8-bit samples can
// produce, at every radius the driver uses.
#include "blur/row_divider.h"
#include "blur/simd/vector_divider.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RowDividerTest, EqualsTrueDivisionForEveryReachableSumAndRadius) {
    for (int32_t r = 2; r <= 50; ++r) {
        const int32_t divisor = r * r;
        const RowDivider divider = MakeRowDivider(divisor);
        // The tent sum T runs from 0 to 255 r^2; the pass divides 256 T.
        int32_t faults = 0;
        for (int32_t tent = 0; tent <= 255 * divisor; ++tent) {
            const int32_t n = 256 * tent;
            faults += DivideByRowDivider(n, divider) != n / divisor ? 1 : 0;
        }
        EXPECT_EQ(faults, 0) << "r " << r;
    }
}

TEST(VectorDividerTest, EqualsTrueDivisionForEveryReachableSumAndRadius) {
    for (int32_t r = 2; r <= 50; ++r) {
        const int32_t divisor = r * r;
        const VectorDivider divider = MakeVectorDivider(divisor);
        ASSERT_NE(divider.multiplier, 0u) << "no multiplier found for r " << r;
        int32_t faults = 0;
        for (uint32_t tent = 0; tent <= 255u * divisor; ++tent) {
            faults += DivideByVectorDivider(tent, divider) != 256 * tent / divisor ? 1 : 0;
        }
        EXPECT_EQ(faults, 0) << "r " << r;
    }
}

TEST(RowDividerTest, HandlesTheDivisorsAroundPowersOfTwo) {
    // The bit length of d - 1 sets the shift: check divisors on both sides of
    // each power of two, and the sign rules, on sums up to 2^28.
    for (int32_t bit = 0; bit <= 12; ++bit) {
        for (const int32_t divisor : {(1 << bit) - 1, 1 << bit, (1 << bit) + 1}) {
            if (divisor < 1) { continue; }
            for (const RowDivider divider : {MakeRowDivider(divisor), MakeRowDivider(-divisor)}) {
                const int32_t sign = divider.negative ? -1 : 1;
                for (int32_t n = 0; n < (1 << 28); n += 9973) {
                    ASSERT_EQ(DivideByRowDivider(n, divider), sign * (n / divisor))
                        << "n " << n << " divisor " << divisor * sign;
                    ASSERT_EQ(DivideByRowDivider(-n, divider), sign * (-n / divisor))
                        << "n " << -n << " divisor " << divisor * sign;
                }
            }
        }
    }
}

}  // namespace
