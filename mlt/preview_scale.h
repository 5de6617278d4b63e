// The downsample factors a reduced preview renders with. MLT hands a filter
// smaller frames than its profile's when an editor previews at a reduced
// resolution; rendering such a frame with the module's downsample factors
// of that scale makes the glow as large, relative to the picture, as in the
// full-size render.
//
// Each axis's scale is the frame's size against the profile's. The module
// gets it as a fraction with a small denominator, the one nearest to the
// true scale: the module caps its output at a limit divided by the
// denominator, so the exact fraction of a 640-pixel preview of a 1366-wide
// profile, 320/683, would leave it room for 43 pixels only.
#ifndef INNERGLOW_MLT_PREVIEW_SCALE_H
#define INNERGLOW_MLT_PREVIEW_SCALE_H

#include <cstdint>
#include <string>

#include "host/effect_host.h"
#include "minihost/minihost.h"
#include "session/effect_session.h"

// The largest denominator of a preview's factor.
constexpr uint32_t kLargestPreviewDenominator = 16;

// The fraction n / d nearest to scale with 1 <= n <= d <= largestDenominator,
// in lowest terms (of two equally near, the smaller denominator). A scale
// of 1 or more gives 1/1: a frame larger than the profile renders as at
// full size.
DownsampleFactor NearestFactor(double scale, uint32_t largestDenominator);

// Puts into settings the factors for a width x height frame at the
// profile's scales scaleX and scaleY: the nearest ones with denominators up
// to kLargestPreviewDenominator, or, when the module's output at those
// could not hold the frame with its glow, the nearest ones with the largest
// denominator that can. The parameter values must be in the host's slots
// (ApplyParameters). False with the module's reason when not even full
// resolution can hold it; the settings' factors are then 1/1.
bool ChoosePreviewFactors(minihost::Host &host, double scaleX, double scaleY, int32_t width,
                          int32_t height, EffectSettings *settings, std::string *reason);

#endif
