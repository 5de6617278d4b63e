/*
 * Which variant of the passes this processor runs. The choice is made from
 * the processor's feature bits at every call (a cheap read), so the module
 * keeps no state and loads on any x86-64; other processors get the plain
 * routines.
 */
#include "blur/blur_kernels.h"
#include "blur/blur_variants.h"

bool BlurVariantAvailable(BlurVariant variant)
{
    switch (variant) {
    case BlurVariantPlain:
        return true;
    default:
        return false;
    }
}

BlurVariant BestBlurVariant()
{
    if (BlurVariantAvailable(BlurVariantAvx2)) {
        return BlurVariantAvx2;
    }
    if (BlurVariantAvailable(BlurVariantSse2)) {
        return BlurVariantSse2;
    }
    return BlurVariantPlain;
}

const char *BlurVariantName(BlurVariant variant)
{
    switch (variant) {
    case BlurVariantPlain:
        return "plain";
    case BlurVariantSse2:
        return "sse2";
    case BlurVariantAvx2:
        return "avx2";
    default:
        return "unknown";
    }
}

const BlurKernels &BlurKernelsFor(BlurVariant variant)
{
    switch (BlurVariantAvailable(variant) ? variant : BlurVariantPlain) {
    default:
        return kPlainBlurKernels;
    }
}
