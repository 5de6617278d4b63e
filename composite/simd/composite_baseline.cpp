// The composite's mixing loop built for the baseline instruction set, which
// every processor of the build's architecture runs.
#include <cstdint>
#include <cstring>

#include "composite/simd/composite_mix.h"

namespace composite_baseline {
#include "composite/simd/composite_mix.inc"
}  // namespace composite_baseline

const CompositeMixTable kBaselineCompositeMix = composite_baseline::kMix;
