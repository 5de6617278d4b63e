// The effect's parameters as the host hands them back, and the checked reads
// of their values that FrameSetup and Render share.
#ifndef INNERGLOW_PARAMS_PARAMS_H
#define INNERGLOW_PARAMS_PARAMS_H

#include "blur/blur_limits.h"
#include "host/effect_host.h"

enum ParamIndex : int32_t {
    ParamInput = 0,
    ParamColor = 1,
    ParamBlur = 2,
    ParamIntensity = 3,
    ParamGlowType = 4,
    ParamCount = 5
};

enum GlowType : int32_t { GlowCenter = 1, GlowEdge = 2 };

// Declared ranges, 16.16 fixed point: as far as the blur reaches.
constexpr int32_t kBlurDefault = 5 << 16;
constexpr int32_t kBlurMax = kLargestRadius << 16;
constexpr int32_t kIntensityMax = kLargestIntensity;

// The largest output the glow stage's 16-bit plane rectangles can describe.
constexpr int32_t kMaxPlaneSide = 32767;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t TruncateToInt32(double value);

// The mean of the two downsample factors. False when a factor has a zero
// denominator or a numerator that is not positive: no frame can be sized
// from it.
bool MeanDownsampleScale(const HostContext *context, double *scale);

// Whether the parameter array holds every slot a frame needs.
bool HasFrameParams(ParamSlot **params);

// Slider values limited to their declared valid ranges.
int32_t BlurValue(ParamSlot **params);
int32_t IntensityValue(ParamSlot **params);

#endif
