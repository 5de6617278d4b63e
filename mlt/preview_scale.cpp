// Nearest fractions by trying every denominator, and the fit of the glow
// asked of the module's own FrameSetup (session/glow_frame.h), so the
// module's limit is never written here.
#include "mlt/preview_scale.h"

#include <cmath>

#include "session/glow_frame.h"

namespace {

bool SameFactor(DownsampleFactor a, DownsampleFactor b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

}  // namespace

DownsampleFactor NearestFactor(double scale, uint32_t largestDenominator) {
    DownsampleFactor best{1, 1};
    if (!(scale < 1.0)) return best;  // NaN too
    double bestError = std::fabs(1.0 - scale);
    for (uint32_t denominator = 2; denominator <= largestDenominator; ++denominator) {
        double numerator = std::floor(scale * denominator + 0.5);
        if (numerator < 1.0) numerator = 1.0;
        double error = std::fabs(numerator / denominator - scale);
        // Strictly nearer only: an equal fraction in higher terms loses to
        // the lowest terms found first.
        if (error < bestError) {
            bestError = error;
            best = DownsampleFactor{int32_t(numerator), denominator};
        }
    }
    return best;
}

bool ChoosePreviewFactors(minihost::Host &host, double scaleX, double scaleY, int32_t width,
                          int32_t height, EffectSettings *settings, std::string *reason) {
    std::string firstReason;
    DownsampleFactor lastX{0, 0}, lastY{0, 0};
    for (uint32_t largest = kLargestPreviewDenominator; largest >= 1; --largest) {
        settings->downsampleX = NearestFactor(scaleX, largest);
        settings->downsampleY = NearestFactor(scaleY, largest);
        if (SameFactor(settings->downsampleX, lastX) && SameFactor(settings->downsampleY, lastY))
            continue;
        lastX = settings->downsampleX;
        lastY = settings->downsampleY;
        GlowGeometry geometry;
        std::string why;
        if (CheckGlowFits(host, *settings, width, height, &geometry, &why)) return true;
        if (firstReason.empty()) firstReason = why;
    }
    *reason = firstReason;
    return false;
}
