// The instruction-set variants of the blur passes. Every variant computes
// the same planes bit for bit; they differ only in how many samples one step
// of a zone handles. The driver picks the widest one that the processor
// runs; tests run each of them against the reference.
#ifndef INNERGLOW_BLUR_BLUR_VARIANTS_H
#define INNERGLOW_BLUR_BLUR_VARIANTS_H

#include "blur/blur_engine.h"

#include <cstdint>

enum BlurVariant : int32_t {
    BlurVariantPlain = 0,  // the plain routines, one sample per step
    BlurVariantSse2 = 1,   // x86-64 baseline vectors
    BlurVariantAvx2 = 2,   // 256-bit vectors, chosen at run time
    BlurVariantCount = 3
};

// Whether this build has the variant and this processor can run it.
bool BlurVariantAvailable(BlurVariant variant);

// The variant that RunBlurPasses uses.
BlurVariant BestBlurVariant();

const char *BlurVariantName(BlurVariant variant);

// RunBlurPasses with the given variant; an unavailable one falls back to
// the plain routines.
void RunBlurPassesWith(BlurVariant variant, int32_t radius, int32_t intensity, PlaneRef source,
                       PlaneRef wide, PlaneRef destination, PlaneRect sourceRect,
                       PlaneRect destRect, void *scratch, const BlurRowStream *stream = nullptr);

#endif
