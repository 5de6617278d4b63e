// The instruction-set variants of the passes: eight samples per step, eight
// rows in flight in the row pass and eight columns per step in the column
// pass, with the same zones, running sums and roundings as the plain passes.
//
// The passes are written once, in vector_passes.inc, over the operations on
// eight 32-bit lanes. Each instruction set has one source file that
// includes its lanes header and then vector_passes.inc inside its own
// namespace (blur_sse2, blur_avx2), and builds that file alone with the
// set's compiler flags. Everything compiled for a set thus lives in its
// namespace, and every header that such a file includes otherwise defines
// no function: no copy built for one set can stand in for the code of
// another when the linker merges inline functions. A test checks the blur
// library's objects for that with nm.
#ifndef INNERGLOW_BLUR_SIMD_VECTOR_PASSES_H
#define INNERGLOW_BLUR_SIMD_VECTOR_PASSES_H

#include "blur/pass_table.h"

// x86-64 baseline vectors, two 128-bit registers per eight lanes
// (blur_sse2.cpp); every x86-64 processor runs them.
extern const BlurPassTable kSse2Passes;

// 256-bit vectors (blur_avx2.cpp), only for a processor that reports AVX2.
extern const BlurPassTable kAvx2Passes;

#endif
