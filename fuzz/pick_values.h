// How the fuzz targets turn input bytes into the values a host hands over:
// mostly values inside the declared ranges, often their edges, sometimes any
// 32-bit value at all.
#ifndef INNERGLOW_FUZZ_PICK_VALUES_H
#define INNERGLOW_FUZZ_PICK_VALUES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz/strided_plane.h"
#include "host/effect_host.h"

// A 16.16 value for a slider whose declared range is 0 to declaredMax.
int32_t PickFixed(FuzzedDataProvider &data, int32_t declaredMax);

// Rows top-down or bottom-up, with padding of up to 7 samples of
// sampleBytes, plus up to extraBytes stray bytes.
RowLayout8 PickLayout(FuzzedDataProvider &data, int32_t sampleBytes, int32_t extraBytes = 0);

// A downsample factor: the usual resolutions, the degenerate ones (zero,
// negative, huge), or any numerator over any denominator.
DownsampleFactor PickDownsample(FuzzedDataProvider &data);

#endif
