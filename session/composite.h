// Laying the glow matte over the layer, as a user sees the finished effect.
#ifndef INNERGLOW_SESSION_COMPOSITE_H
#define INNERGLOW_SESSION_COMPOSITE_H

#include <cstdint>

#include "host/effect_host.h"
#include "pixels/pixel_layout.h"

enum BlendMode { BlendScreen, BlendNormal };

struct CompositeSettings {
    int32_t opacityPercent = 75;
    BlendMode mode = BlendScreen;
};

// Blends the matte's colour over every pixel of frame, in place, by the
// matte's alpha at the pixel's place times the opacity; (originX, originY)
// is the frame's top-left corner inside the matte. The frame's own alpha is
// kept; frame pixels that fall outside the matte are left as they are.
void CompositeGlow(const PixelBuffer &matte, int32_t originX, int32_t originY,
                   const CompositeSettings &settings, RgbaView frame);

// One row of the composite from a layer row of ARGB pixels (the host's
// layout) into rgbaOut, red, green, blue, alpha: the layer's row laid under
// matte row matteY, the layer's x = 0 at matte column originX. Pixels outside
// the matte keep their colour.
void CompositeLayerRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                       const CompositeSettings &settings, const Pixel8 *layerRow, int32_t width,
                       uint8_t *rgbaOut);

// One channel of the blend, exposed for the tests: base is the layer's
// channel, glow the matte's, weight the matte alpha times the opacity percent
// (0 to 25500).
uint8_t BlendChannel(uint8_t base, uint8_t glow, uint32_t weight, BlendMode mode);

#endif
