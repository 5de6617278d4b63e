// The composite's mixing loop over a span of pixels, built once per
// instruction set: composite_avx2.cpp (AVX2 flags) and composite_baseline.cpp
// each include composite_mix.inc inside a namespace of their own and fill a
// table of this type; composite.cpp chooses one by what the processor runs.
// As in blur/simd/, this header defines no function, so no copy built for
// one set can stand in for another's when the linker merges inline
// functions.
#ifndef INNERGLOW_COMPOSITE_SIMD_COMPOSITE_MIX_H
#define INNERGLOW_COMPOSITE_SIMD_COMPOSITE_MIX_H

#include <cstdint>

#include "composite/composite.h"

// Mixes count layer pixels (alpha, red, green, blue) with their matte pixels
// (the same layout) into red, green, blue, alpha pixels at out; opacity in
// percent; targets the mode's table of composite/blend_targets.h, for the
// modes that look their target up (null for the others). in and out never
// overlap.
typedef void (*CompositeMixRoutine)(const uint8_t *in, const uint8_t *matte, int32_t count,
                                    uint32_t opacity, const uint32_t *targets, uint8_t *out);

// One routine per blend mode, at the mode's number.
struct CompositeMixTable {
    CompositeMixRoutine modes[BlendModeCount];
};

// Baseline instructions, for every processor.
extern const CompositeMixTable kBaselineCompositeMix;

// AVX2, only for a processor that reports it (x86-64 builds only).
extern const CompositeMixTable kAvx2CompositeMix;

#endif
