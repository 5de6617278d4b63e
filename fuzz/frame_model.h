// What FrameSetup and Render must produce, computed the plain way from the
// values a host hands over, for fuzz_filtermain to hold the module to.
// Render's output comes from the tests' reference render.
#ifndef INNERGLOW_FUZZ_FRAME_MODEL_H
#define INNERGLOW_FUZZ_FRAME_MODEL_H

#include <cstdint>
#include <vector>

#include "host/effect_host.h"

// The parameter values and host state one frame is rendered with.
struct FrameValues {
    Pixel8 color{};
    int32_t blur = 0;       // 16.16
    int32_t intensity = 0;  // 16.16
    int32_t glowType = 2;
    DownsampleFactor downsampleX{1, 1};
    DownsampleFactor downsampleY{1, 1};
    int32_t quality = 0;
};

// Whether the values lie in the declared ranges and the downsample factors
// describe a resolution (positive numerators and denominators).
bool ValuesInRange(const FrameValues &values);

// The values with Blur and Intensity limited to their declared ranges, as
// the module reads them.
FrameValues ClampedValues(const FrameValues &values);

struct ExpectedGeometry {
    bool known = false;  // false when a value would not fit the reply's fields
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Output size and origin for a layer of the given size; values must be in
// range. The cap compares side x denominator with 30000 in 64 bits.
ExpectedGeometry ExpectedFrameSetup(const FrameValues &values, int32_t layerWidth,
                                    int32_t layerHeight);

// The layer as the host hands it: packed pixels and the extent they cover.
struct LayerPixels {
    std::vector<Pixel8> pixels;  // width * height, row 0 first
    int32_t width = 0;
    int32_t height = 0;
    HostRect extent{};
};

// The output buffer Render must leave, width x height packed pixels, for a
// layer placed at (originX, originY); values must be in range.
std::vector<Pixel8> ExpectedRender(const FrameValues &values, const LayerPixels &layer,
                                   int32_t width, int32_t height, int32_t originX, int32_t originY);

// The progress base and total Render hands IteratePixels8.
void ExpectedProgress(const FrameValues &values, int32_t width, int32_t height, int32_t *base,
                      int32_t *total);

#endif
