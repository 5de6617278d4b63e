// The variants of the passes and the choice among them. Every variant
// computes the same planes bit for bit; they differ only in how many
// samples one step of a zone handles. The driver takes the widest one that
// the processor runs; the tests and the fuzz target run each of them.
#ifndef INNERGLOW_BLUR_BLUR_DISPATCH_H
#define INNERGLOW_BLUR_BLUR_DISPATCH_H

#include "blur/pass_table.h"

#include <cstdint>

enum BlurVariant : int32_t {
    BlurVariantPlain = 0,  // the plain passes, one sample per step
    BlurVariantSse2 = 1,   // x86-64 baseline vectors
    BlurVariantAvx2 = 2,   // 256-bit vectors, chosen at run time
    BlurVariantCount = 3
};

// Whether this build has the variant and this processor can run it.
bool BlurVariantAvailable(BlurVariant variant);

// The widest available variant.
BlurVariant BestBlurVariant();

const char *BlurVariantName(BlurVariant variant);

// The passes of an available variant, or the plain ones.
const BlurPassTable &BlurPassesOf(BlurVariant variant);

#endif
