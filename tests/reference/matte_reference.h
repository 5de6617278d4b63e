// The output Render must leave, computed the plain way from the layer and
// the values a host hands over, for the render tests, the tool's tests and
// the fuzz targets to hold the module to: cleared, the layer copied in at
// its extent moved by the origin and clipped to the output, the alpha
// (inverted for Edge) replaced by the plain blur when Blur is not zero, and
// every pixel painted in the glow colour, the alpha inverted for Edge with
// Blur 0. Plain code only, so that any test or fuzz executable can link it.
#ifndef INNERGLOW_TESTS_REFERENCE_MATTE_REFERENCE_H
#define INNERGLOW_TESTS_REFERENCE_MATTE_REFERENCE_H

#include <cstdint>
#include <vector>

#include "host/effect_host.h"

// The layer as the host hands it: packed pixels, row 0 first, and the
// extent they cover in the layer's own coordinates.
struct ReferenceLayer {
    const Pixel8 *pixels = nullptr;  // width * height
    int32_t width = 0;
    int32_t height = 0;
    HostRect extent{};
};

// A layer whose extent starts at (0, 0).
ReferenceLayer ReferenceLayerAtZero(const std::vector<Pixel8> &pixels, int32_t width,
                                    int32_t height);

// The output buffer and where the layer's (0, 0) lands in it.
struct ReferenceOutput {
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// What the glow stage and the colouring pass are given.
struct ReferenceGlow {
    Pixel8 color{};         // its alpha is ignored
    bool blurs = false;     // Blur is not zero: the glow stage runs
    int32_t radius = 0;     // 16.16 output pixels, as Render hands it on
    int32_t intensity = 0;  // 16.16, as the host delivers it
    bool edge = false;      // Glow Type is Edge
};

// Render's blur radius: Blur times the mean downsample factor, rounded half
// away from zero; products past the int32 range give the largest value.
int32_t ReferenceRadius(int32_t blur16_16, DownsampleFactor x, DownsampleFactor y);

// The glow for parameter values in their declared ranges and usable
// downsample factors (positive numerators and denominators).
ReferenceGlow ReferenceGlowFor(Pixel8 color, int32_t blur16_16, int32_t intensity16_16,
                               int32_t glowType, DownsampleFactor x, DownsampleFactor y);

// The output after Render's clear and copy: zero pixels, and the layer's
// pixels where its extent moved by the origin lies inside the output.
// Formed pixel by pixel from the output's side, in 64 bits, so the clipping
// of the copy rectangles is not restated.
std::vector<Pixel8> ReferencePlacedLayer(const ReferenceLayer &layer,
                                         const ReferenceOutput &output);

// The alpha the glow stage leaves, from the output's alpha after the copy.
std::vector<uint8_t> ReferenceMatteAlpha(const std::vector<Pixel8> &placed,
                                         const ReferenceOutput &output, const ReferenceGlow &glow);

// The whole output Render leaves, output.width x output.height packed
// pixels.
std::vector<Pixel8> ReferenceRender(const ReferenceLayer &layer, const ReferenceOutput &output,
                                    const ReferenceGlow &glow);

#endif
