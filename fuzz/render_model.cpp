// The output Render must leave: cleared, the layer copied in at its place
// clipped to the output (each clipped side of the destination moving the
// same side of the source), the alpha (inverted for Edge) replaced by the
// reference blur when Blur is not zero, and every pixel painted in the glow
// colour, the alpha inverted for Edge with Blur 0.
#include <cmath>

#include "fuzz/frame_model.h"
#include "tests/reference/blur_reference.h"

namespace {

struct WideRect {
    int64_t left, top, right, bottom;
};

double MeanScale(const FrameValues &v) {
    return (static_cast<double>(v.downsampleX.numerator) / v.downsampleX.denominator +
            static_cast<double>(v.downsampleY.numerator) / v.downsampleY.denominator) *
           0.5;
}

// 16.16 radius in output pixels, rounded half away from zero; values past
// the int32 range all mean the largest radius.
int32_t RadiusFor(const FrameValues &v) {
    const double product = MeanScale(v) * (v.blur / 65536.0) * 65536.0;
    const double rounded = std::trunc(product < 0 ? product - 0.5 : product + 0.5);
    if (rounded >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

void CopyLayer(const LayerPixels &layer, int32_t width, int32_t height, int32_t originX,
               int32_t originY, std::vector<Pixel8> *out) {
    WideRect s = {layer.extent.left, layer.extent.top, layer.extent.right, layer.extent.bottom};
    WideRect d = {s.left + originX, s.top + originY, s.right + originX, s.bottom + originY};
    if (d.right > width) {
        s.right -= d.right - width;
        d.right = width;
    }
    if (d.bottom > height) {
        s.bottom -= d.bottom - height;
        d.bottom = height;
    }
    if (d.top < 0) {
        s.top -= d.top;
        d.top = 0;
    }
    if (d.left < 0) {
        s.left -= d.left;
        d.left = 0;
    }
    for (int64_t y = d.top; y < d.bottom; ++y) {
        for (int64_t x = d.left; x < d.right; ++x) {
            const int64_t layerX = s.left + (x - d.left) - layer.extent.left;
            const int64_t layerY = s.top + (y - d.top) - layer.extent.top;
            (*out)[static_cast<size_t>(y * width + x)] =
                layer.pixels[static_cast<size_t>(layerY * layer.width + layerX)];
        }
    }
}

void BlurAlpha(const FrameValues &v, bool edge, int32_t width, int32_t height,
               std::vector<Pixel8> *out) {
    std::vector<uint8_t> plane(out->size());
    for (size_t i = 0; i < out->size(); ++i) plane[i] = (*out)[i].alpha ^ (edge ? 0xFF : 0x00);
    const std::vector<uint8_t> blurred =
        ReferenceBlurAlphaFor(plane, width, height, RadiusFor(v), v.intensity);
    for (size_t i = 0; i < out->size(); ++i) (*out)[i].alpha = blurred[i];
}

}  // namespace

std::vector<Pixel8> ExpectedRender(const FrameValues &v, const LayerPixels &layer, int32_t width,
                                   int32_t height, int32_t originX, int32_t originY) {
    std::vector<Pixel8> out(static_cast<size_t>(width) * height, Pixel8{0, 0, 0, 0});
    CopyLayer(layer, width, height, originX, originY, &out);
    const bool edge = v.glowType == 2;
    if (v.blur != 0) BlurAlpha(v, edge, width, height, &out);
    for (Pixel8 &pixel : out) {
        pixel.red = v.color.red;
        pixel.green = v.color.green;
        pixel.blue = v.color.blue;
        if (v.blur == 0 && edge) pixel.alpha = static_cast<uint8_t>(~pixel.alpha);
    }
    return out;
}

void ExpectedProgress(const FrameValues &v, int32_t width, int32_t height, int32_t *base,
                      int32_t *total) {
    *base = (v.quality == 1 ? width + height : 0) + (v.blur != 0 ? width + height : 0);
    *total = *base + height;
}
