// The AVX2 variant of the passes: eight lanes in one 256-bit register. This
// file alone is built with AVX2 enabled, and its table is used only when
// the processor reports AVX2 (blur_dispatch.cpp).
#include "blur/pass_table.h"
#include "blur/plain_passes.h"
#include "blur/row_stream.h"
#include "blur/simd/lanes_avx2.h"
#include "blur/simd/vector_passes.h"
#include "blur/span_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace blur_avx2 {
#include "blur/simd/vector_passes.inc"
}  // namespace blur_avx2

const BlurPassTable kAvx2Passes = blur_avx2::kPasses;
