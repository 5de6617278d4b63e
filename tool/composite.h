// Laying the glow matte over the layer, as a user sees the finished effect.
#ifndef INNERGLOW_TOOL_COMPOSITE_H
#define INNERGLOW_TOOL_COMPOSITE_H

#include <cstdint>

#include "host/effect_host.h"
#include "tool/options.h"
#include "tool/rgba_image.h"

struct CompositeSettings {
    int32_t originX = 0;  // the layer's top-left corner inside the matte
    int32_t originY = 0;
    int32_t opacityPercent = 75;
    BlendMode mode = BlendScreen;
};

// Blends the matte's colour over every pixel of layer, in place, by the
// matte's alpha at the layer's place times the opacity. The layer's own
// alpha is kept; layer pixels that fall outside the matte are left as they are.
void CompositeGlow(const PixelBuffer &matte, const CompositeSettings &settings, RgbaImage *layer);

// One channel of the blend, exposed for the tests: base is the layer's
// channel, glow the matte's, weight the matte alpha times the opacity percent
// (0 to 25500).
uint8_t BlendChannel(uint8_t base, uint8_t glow, uint32_t weight, BlendMode mode);

#endif
