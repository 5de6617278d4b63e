// The output geometry a frame must get: the layer grown by twice the blur
// radius scaled by the mean downsample factor, plus one pixel, each side
// capped so that it times its denominator stays within 30000; the layer's
// corner half the growth in. Double precision, truncation toward zero.
#include <cmath>

#include "fuzz/frame_model.h"

namespace {

constexpr int64_t kSideLimit = 30000;
constexpr int32_t kBlurMax = 50 << 16;
constexpr int32_t kIntensityMax = 600 << 16;

int32_t Limit(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

bool FitsInt32(double value) { return value > -2147483649.0 && value < 2147483648.0; }

int32_t CappedSide(int32_t layerSide, double growth, uint32_t denominator) {
    const double grown = std::trunc(static_cast<double>(int64_t(layerSide) + 1) + growth);
    const int32_t cap = static_cast<int32_t>(kSideLimit / denominator);
    if (!FitsInt32(grown)) return cap;  // any side this large is over the cap
    const int64_t whole = static_cast<int64_t>(grown);
    return whole * denominator > kSideLimit ? cap : static_cast<int32_t>(whole);
}

}  // namespace

bool ValuesInRange(const FrameValues &v) {
    return v.blur >= 0 && v.blur <= kBlurMax && v.intensity >= 0 && v.intensity <= kIntensityMax &&
           v.downsampleX.numerator > 0 && v.downsampleX.denominator > 0 &&
           v.downsampleY.numerator > 0 && v.downsampleY.denominator > 0;
}

FrameValues ClampedValues(const FrameValues &values) {
    FrameValues clamped = values;
    clamped.blur = Limit(values.blur, 0, kBlurMax);
    clamped.intensity = Limit(values.intensity, 0, kIntensityMax);
    return clamped;
}

ExpectedGeometry ExpectedFrameSetup(const FrameValues &v, int32_t layerWidth, int32_t layerHeight) {
    ExpectedGeometry geometry;
    const double scale =
        (static_cast<double>(v.downsampleX.numerator) / v.downsampleX.denominator +
         static_cast<double>(v.downsampleY.numerator) / v.downsampleY.denominator) *
        0.5;
    const double growth = scale * (2.0 * v.blur / 65536.0);
    const double origin = std::trunc(growth * 0.5);
    if (!FitsInt32(origin)) return geometry;
    geometry.width = CappedSide(layerWidth, growth, v.downsampleX.denominator);
    geometry.height = CappedSide(layerHeight, growth, v.downsampleY.denominator);
    geometry.originX = geometry.originY = static_cast<int32_t>(origin);
    geometry.known = true;
    return geometry;
}
