// Laying the glow matte over the layer, as a user sees the finished effect.
#ifndef INNERGLOW_SESSION_COMPOSITE_H
#define INNERGLOW_SESSION_COMPOSITE_H

#include <cstdint>

#include "host/effect_host.h"

enum BlendMode { BlendScreen, BlendNormal };

// The composite's settings; a new glow starts with these defaults in every
// host.
struct CompositeSettings {
    int32_t opacityPercent = 75;
    BlendMode mode = BlendScreen;
};

// The opacity runs from 0 to this many percent.
constexpr int32_t MaxOpacityPercent = 100;

// The blend modes by the word a user types and the title a host shows.
struct BlendModeName {
    BlendMode mode;
    const char *word;
    const char *title;
};
inline constexpr BlendModeName kBlendModeNames[] = {{BlendScreen, "screen", "Screen"},
                                                    {BlendNormal, "normal", "Normal"}};

// One row of the composite from a layer row of ARGB pixels (the host's
// layout) into rgbaOut, red, green, blue, alpha: the matte's colour blended
// over each pixel by the matte's alpha at the pixel's place times the
// opacity, the layer's row laid under matte row matteY, the layer's x = 0 at
// matte column originX. The layer's alpha is kept; pixels outside the matte,
// and pixels whose alpha is 0, keep their colour. layerRow and rgbaOut do not
// overlap.
void CompositeLayerRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                       const CompositeSettings &settings, const Pixel8 *layerRow, int32_t width,
                       uint8_t *rgbaOut);

#endif
