// Laying the glow matte over the layer, as a user sees the finished effect.
#ifndef INNERGLOW_COMPOSITE_COMPOSITE_H
#define INNERGLOW_COMPOSITE_COMPOSITE_H

#include <cstdint>

#include "host/effect_host.h"

// The blend modes, in the order of kBlendModeNames: the number of each is
// its place there, which projects may store, so new modes go at the end.
enum BlendMode {
    BlendScreen,
    BlendNormal,
    BlendMultiply,
    BlendOverlay,
    BlendDarken,
    BlendLighten,
    BlendColorDodge,
    BlendColorBurn,
    BlendHardLight,
    BlendSoftLight,
    BlendDifference,
    BlendExclusion,
    BlendAdd,
    BlendModeCount
};

// The composite's settings; a new glow starts with these defaults in every
// host.
struct CompositeSettings {
    int32_t opacityPercent = 75;
    BlendMode mode = BlendScreen;
};

// The opacity runs from 0 to this many percent.
constexpr int32_t MaxOpacityPercent = 100;

// The blend modes by the word a user types, the title a host shows, and the
// blend target B(Cb, Cs) each gives, Cb the layer's colour and Cs the glow's,
// both 0 to 1. The tool's --mode, the MLT property mode, the editors' lists
// and the README's table are made from this one table.
struct BlendModeName {
    BlendMode mode;
    const char *word;
    const char *title;
    const char *formula;
};
inline constexpr BlendModeName kBlendModeNames[] = {
    {BlendScreen, "screen", "Screen", "Cb + Cs - Cb Cs"},
    {BlendNormal, "normal", "Normal", "Cs"},
    {BlendMultiply, "multiply", "Multiply", "Cb Cs"},
    {BlendOverlay, "overlay", "Overlay", "2 Cb Cs if Cb <= 0.5, else 1 - 2 (1 - Cb)(1 - Cs)"},
    {BlendDarken, "darken", "Darken", "min(Cb, Cs)"},
    {BlendLighten, "lighten", "Lighten", "max(Cb, Cs)"},
    {BlendColorDodge, "color-dodge", "Color Dodge",
     "0 if Cb = 0, else 1 if Cs = 1, else min(1, Cb / (1 - Cs))"},
    {BlendColorBurn, "color-burn", "Color Burn",
     "1 if Cb = 1, else 0 if Cs = 0, else 1 - min(1, (1 - Cb) / Cs)"},
    {BlendHardLight, "hard-light", "Hard Light",
     "2 Cb Cs if Cs <= 0.5, else 1 - 2 (1 - Cb)(1 - Cs)"},
    {BlendSoftLight, "soft-light", "Soft Light",
     "Cb - (1 - 2 Cs) Cb (1 - Cb) if Cs <= 0.5, else Cb + (2 Cs - 1)(D(Cb) - Cb), "
     "D(Cb) = ((16 Cb - 12) Cb + 4) Cb if Cb <= 0.25, else sqrt(Cb)"},
    {BlendDifference, "difference", "Difference", "abs(Cb - Cs)"},
    {BlendExclusion, "exclusion", "Exclusion", "Cb + Cs - 2 Cb Cs"},
    {BlendAdd, "add", "Add", "min(1, Cb + Cs)"},
};
constexpr bool BlendModesInOrder() {
    int32_t count = 0;
    for (const BlendModeName &name : kBlendModeNames)
        if (name.mode != count++) return false;
    return count == BlendModeCount;
}
static_assert(BlendModesInOrder(), "every blend mode has its row, at its number");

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
