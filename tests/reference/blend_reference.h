// The blend modes' targets for 8-bit values, plainly: each mode's formula on
// Cb = layer / 255 and Cs = glow / 255 in exact fractions (a root by
// comparing squares), times 255, rounded to the nearest level, halves up;
// and the mix of the target over the layer. Plain code, for the tests and
// the fuzz targets to hold the composite to.
#ifndef INNERGLOW_TESTS_REFERENCE_BLEND_REFERENCE_H
#define INNERGLOW_TESTS_REFERENCE_BLEND_REFERENCE_H

#include <cstdint>

#include "composite/composite.h"

// B for layer channel base and glow channel glow, 0 to 255.
uint8_t ReferenceTarget(BlendMode mode, uint8_t base, uint8_t glow);

// The composite's channel: round((C (25500 - m p) + B m p) / 25500), halves
// up, for matte alpha m and opacity p percent; a layer pixel of alpha 0
// keeps its colour. The first call works out every mode's targets.
uint8_t ReferenceMix(BlendMode mode, uint8_t base, uint8_t glow, uint8_t matteAlpha,
                     int32_t opacity, uint8_t layerAlpha);

#endif
