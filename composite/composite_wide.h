// The composite at an image's own precision: 16-bit samples in 16 bits, half
// and float samples in float, any channel layout, straight or premultiplied
// colour. The 8-bit composite (composite/composite.h) stays the one for 8-bit
// pixels in the host's layout; an 8-bit sample here gives the same bytes.
#ifndef INNERGLOW_COMPOSITE_COMPOSITE_WIDE_H
#define INNERGLOW_COMPOSITE_COMPOSITE_WIDE_H

#include <cstdint>

#include "host/effect_host.h"
#include "composite/composite.h"

enum WideSample { WideU8, WideU16, WideFloat };

// Bytes per sample of each type.
inline int32_t WideSampleBytes(WideSample type) {
    return type == WideU8 ? 1 : type == WideU16 ? 2 : 4;
}

// One row of an image in memory: width pixels of `channels` samples each.
// Red, green and blue are the channels `colour` names (three different
// ones); alpha the channel `alpha` names, or none (-1: opaque). Other
// channels are never read or written.
struct WideRow {
    void *samples = nullptr;
    WideSample type = WideU8;
    int32_t channels = 0;
    int32_t colour[3] = {0, 1, 2};
    int32_t alpha = -1;
    bool premultiplied = false;
};

// A blend mode as two functions of the layer's straight colour Cb and the
// glow's colour Cs, each channel alone: in integers of 0 to max (255 or
// 65535, rounded as the 8-bit composite rounds), and in float, where values
// may lie outside 0 to 1. One entry per BlendMode.
struct WideBlend {
    BlendMode mode;
    uint32_t (*integer)(uint32_t cb, uint32_t cs, uint32_t max);
    float (*real)(float cb, float cs);
};
extern const WideBlend kWideBlends[];
extern const int32_t kWideBlendCount;

// Lays the matte over one row in place, as CompositeLayerRow does for 8-bit
// pixels: the row laid under matte row matteY, its x = 0 at matte column
// originX; each pixel's colour mixed towards the mode's blend by the matte's
// alpha times the opacity. Premultiplied colour is unpremultiplied for the
// mix and premultiplied again; a pixel of alpha 0 (or NaN, or below 0), a
// pixel outside the matte or under a matte alpha of 0 keeps its stored
// values, and so does a float sample that is NaN or infinite. Alpha and the
// other channels are kept. The glow's 8-bit colour is taken as the values
// it stands for (255 is 1.0, or 65535).
void CompositeWideRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                      const CompositeSettings &settings, const WideRow &row, int32_t width);

// The row as the module's 8-bit layer (alpha, red, green, blue): straight
// colour, 16-bit samples reduced as a 16-bit PNG is, float samples clamped
// to 0 to 1 and rounded, NaN as 0; no alpha is 255.
void WideRowToLayer(const WideRow &row, int32_t width, Pixel8 *layer);

#endif
