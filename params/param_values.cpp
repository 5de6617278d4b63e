// Checked reads of the parameter values and the downsample factors, so that a
// host handing values outside the declared ranges gets the nearest valid
// behaviour instead of overflow or a division by zero.
#include <cmath>

#include "params/params.h"

int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool MeanDownsampleScale(const HostContext *context, double *scale) {
    const DownsampleFactor &x = context->downsampleX;
    const DownsampleFactor &y = context->downsampleY;
    if (x.denominator == 0 || y.denominator == 0) return false;
    if (x.numerator <= 0 || y.numerator <= 0) return false;
    *scale = (static_cast<double>(x.numerator) / x.denominator +
              static_cast<double>(y.numerator) / y.denominator) *
             0.5;
    return true;
}

bool HasFrameParams(ParamSlot **params) {
    if (params == nullptr) return false;
    for (int32_t i = 0; i < ParamCount; ++i) {
        if (params[i] == nullptr) return false;
    }
    return true;
}

namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

int32_t BlurValue(ParamSlot **params) {
    return Clamp(params[ParamBlur]->u.slider.value, 0, kBlurMax);
}

int32_t IntensityValue(ParamSlot **params) {
    return Clamp(params[ParamIntensity]->u.slider.value, 0, kIntensityMax);
}
