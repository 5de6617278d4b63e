// The SSE2 variant of the passes, the x86-64 baseline: eight lanes in pairs
// of 128-bit registers. Every x86-64 processor runs it, so it needs no
// special build flags; it is the choice when AVX2 is missing.
#include "blur/pass_table.h"
#include "blur/plain_passes.h"
#include "blur/row_stream.h"
#include "blur/simd/lanes_sse2.h"
#include "blur/simd/vector_passes.h"
#include "blur/span_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace blur_sse2 {
#include "blur/simd/vector_passes.inc"
}  // namespace blur_sse2

const BlurPassTable kSse2Passes = blur_sse2::kPasses;
