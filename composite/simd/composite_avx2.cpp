// The composite's mixing loop built for AVX2. This file alone is built with
// AVX2 enabled, and its table is used only when the processor reports AVX2
// (composite.cpp).
#include <cstdint>
#include <cstring>

#include "composite/simd/composite_mix.h"

namespace composite_avx2 {
#include "composite/simd/composite_mix.inc"
}  // namespace composite_avx2

const CompositeMixTable kAvx2CompositeMix = composite_avx2::kMix;
