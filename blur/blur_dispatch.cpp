// Which variant of the passes this processor runs. The choice is made from
// the processor's feature bits at every call (a cheap read), so the module
// keeps no state and loads on any x86-64; other processors get the plain
// passes.
#include "blur/blur_dispatch.h"
#include "blur/plain_passes.h"
#include "cpu/processor_features.h"

#if defined(INNERGLOW_BLUR_X86_VARIANTS)
#include "blur/simd/vector_passes.h"
#endif

bool BlurVariantAvailable(BlurVariant variant) {
    switch (variant) {
        case BlurVariantPlain: return true;
#if defined(INNERGLOW_BLUR_X86_VARIANTS)
        case BlurVariantSse2: return true;
        case BlurVariantAvx2: return ProcessorRunsAvx2();
#endif
        default: return false;
    }
}

BlurVariant BestBlurVariant() {
    if (BlurVariantAvailable(BlurVariantAvx2)) { return BlurVariantAvx2; }
    if (BlurVariantAvailable(BlurVariantSse2)) { return BlurVariantSse2; }
    return BlurVariantPlain;
}

const char *BlurVariantName(BlurVariant variant) {
    switch (variant) {
        case BlurVariantPlain: return "plain";
        case BlurVariantSse2: return "sse2";
        case BlurVariantAvx2: return "avx2";
        default: return "unknown";
    }
}

const BlurPassTable &BlurPassesOf(BlurVariant variant) {
    switch (BlurVariantAvailable(variant) ? variant : BlurVariantPlain) {
#if defined(INNERGLOW_BLUR_X86_VARIANTS)
        case BlurVariantSse2: return kSse2Passes;
        case BlurVariantAvx2: return kAvx2Passes;
#endif
        default: return kPlainPasses;
    }
}
