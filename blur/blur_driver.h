// The blur driver with a chosen variant of the passes: RunBlurPasses
// (blur_engine.h) is this with the widest variant that the processor runs.
// The tests and the fuzz target run every variant through it.
#ifndef INNERGLOW_BLUR_BLUR_DRIVER_H
#define INNERGLOW_BLUR_BLUR_DRIVER_H

#include "blur/blur_dispatch.h"
#include "blur/blur_engine.h"

#include <cstdint>

// RunBlurPasses with the given variant; an unavailable one falls back to
// the plain passes.
void RunBlurPassesWith(BlurVariant variant, int32_t radius, int32_t intensity, PlaneRef source,
                       PlaneRef wide, PlaneRef destination, PlaneRect sourceRect,
                       PlaneRect destRect, void *scratch, const BlurRowStream *stream = nullptr);

#endif
