// The output Render must leave; see matte_reference.h. The blur itself is
// the plain whole-blur reference; this file adds the placement, the
// inversion for Edge and the colouring around it, each written the direct
// way, one pixel at a time.
#include "tests/reference/matte_reference.h"

#include <cmath>
#include <cstddef>

#include "tests/reference/blur_reference.h"

namespace {

// The two axes share one radius, so their factors are averaged: 1/2 across and 1/1 down give 0.75.
double MeanScale(DownsampleFactor x, DownsampleFactor y) {
    return (static_cast<double>(x.numerator) / x.denominator +
            static_cast<double>(y.numerator) / y.denominator) *
           0.5;
}

size_t PixelCount(const ReferenceOutput &output) {
    // A negative size cast to size_t would become huge, so an empty or negative output counts as
    // no pixels.
    if (output.width <= 0 || output.height <= 0) return 0;
    return static_cast<size_t>(output.width) * static_cast<size_t>(output.height);
}

}  // namespace

ReferenceLayer ReferenceLayerAtZero(const std::vector<Pixel8> &pixels, int32_t width,
                                    int32_t height) {
    // The layer only points into the caller's vector, which must outlive it and not be resized
    // meanwhile.
    return ReferenceLayer{pixels.data(), width, height, HostRect{0, 0, width, height}};
}

int32_t ReferenceRadius(int32_t blur16_16, DownsampleFactor x, DownsampleFactor y) {
    const double product = MeanScale(x, y) * (blur16_16 / 65536.0) * 65536.0;
    // Halves round away from zero: a raw blur of 5 at scale 0.5 gives 2.5, then 3, and -5 gives
    // -3.
    const double rounded = std::trunc(product < 0 ? product - 0.5 : product + 0.5);
    // Converting a double outside the int32_t range is undefined, so such values stop at the
    // limits before the cast.
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

ReferenceGlow ReferenceGlowFor(Pixel8 color, int32_t blur16_16, int32_t intensity16_16,
                               int32_t glowType, DownsampleFactor x, DownsampleFactor y) {
    ReferenceGlow glow;
    glow.color = color;
    // This tests the blur before scaling. A tiny blur whose scaled radius rounds to 0 still goes
    // through the blur, where the radius is raised to 2.
    glow.blurs = blur16_16 != 0;
    glow.radius = ReferenceRadius(blur16_16, x, y);
    glow.intensity = intensity16_16;
    glow.edge = glowType == 2;
    return glow;
}

std::vector<Pixel8> ReferencePlacedLayer(const ReferenceLayer &layer,
                                         const ReferenceOutput &output) {
    // Output pixels the layer doesn't reach keep this transparent black.
    std::vector<Pixel8> out(PixelCount(output), Pixel8{0, 0, 0, 0});
    const HostRect &extent = layer.extent;
    for (int32_t y = 0; y < output.height; ++y) {
        for (int32_t x = 0; x < output.width; ++x) {
            // The output pixel in the layer's coordinates, then in its pixels.
            const int64_t layerX = int64_t(x) - output.originX - extent.left;
            const int64_t layerY = int64_t(y) - output.originY - extent.top;
            // A pixel must lie inside both the extent and the stored pixels, since the two sizes
            // may differ. With originX 10 and extent.left -3, output x = 7 reads layer column 0.
            // The 64-bit differences can't overflow.
            const bool inExtent = layerX >= 0 && layerX < int64_t(extent.right) - extent.left &&
                                  layerY >= 0 && layerY < int64_t(extent.bottom) - extent.top;
            if (inExtent && layerX < layer.width && layerY < layer.height) {
                out[static_cast<size_t>(y) * output.width + x] =
                    layer.pixels[static_cast<size_t>(layerY * layer.width + layerX)];
            }
        }
    }
    return out;
}

std::vector<uint8_t> ReferenceMatteAlpha(const std::vector<Pixel8> &placed,
                                         const ReferenceOutput &output, const ReferenceGlow &glow) {
    std::vector<uint8_t> plane(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        // Edge inverts before the blur, so places the layer doesn't cover, with alpha 0, become
        // 255 and spread into the shape. Beyond the output's own border the blur still counts 0,
        // in either mode.
        plane[i] = glow.edge ? static_cast<uint8_t>(255 - placed[i].alpha) : placed[i].alpha;
    }
    // Without blur the plane is returned as it is, so intensity has no effect.
    if (!glow.blurs || plane.empty()) return plane;
    return ReferenceBlurAlphaFor(plane, output.width, output.height, glow.radius, glow.intensity);
}

std::vector<Pixel8> ReferenceRender(const ReferenceLayer &layer, const ReferenceOutput &output,
                                    const ReferenceGlow &glow) {
    std::vector<Pixel8> out = ReferencePlacedLayer(layer, output);
    // The whole alpha plane is taken from the placed pixels before the loop overwrites them. Only
    // their alpha matters to the result: the layer's own colours are dropped, and the glow colour
    // is written unscaled even where alpha is 0.
    const std::vector<uint8_t> alpha = ReferenceMatteAlpha(out, output, glow);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Pixel8{alpha[i], glow.color.red, glow.color.green, glow.color.blue};
    }
    return out;
}
