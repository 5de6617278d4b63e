// FrameSetup: the output is the layer grown by twice the blur radius on each
// axis, plus one pixel, with the layer's corner half the growth in. Sizes are
// capped so that neither axis exceeds 30000 pixels at full resolution.
#include <cstdint>

#include "entry/handlers.h"
#include "params/params.h"

namespace {

constexpr int64_t kMaxFullResolutionSide = 30000;

int32_t GrownSide(int32_t layerSide, double growth) {
    // layerSide + 1 in 64 bits: a layer of INT32_MAX pixels must not wrap.
    const int64_t side = static_cast<int64_t>(layerSide < 0 ? 0 : layerSide) + 1;
    return TruncateToInt32(static_cast<double>(side) + growth);
}

// side × denominator > 30000 exactly when side > 30000 / denominator, so the
// cap needs no product that could wrap.
int32_t CappedSide(int32_t side, uint32_t denominator) {
    const int64_t limit = kMaxFullResolutionSide / denominator;
    return side > limit ? static_cast<int32_t>(limit) : side;
}

}  // namespace

int32_t FrameSetup(HostContext *context, EffectReply *reply, ParamSlot **params, PixelBuffer *) {
    double scale = 0.0;
    if (!HasFrameParams(params) || !MeanDownsampleScale(context, &scale)) {
        return ErrInvalidArgument;
    }
    const PixelBuffer &layer = params[ParamInput]->u.layer;
    const double growth = scale * (2.0 * BlurValue(params) / 65536.0);

    reply->width = CappedSide(GrownSide(layer.width, growth), context->downsampleX.denominator);
    reply->height = CappedSide(GrownSide(layer.height, growth), context->downsampleY.denominator);
    reply->originX = TruncateToInt32(growth * 0.5);
    reply->originY = reply->originX;
    return ErrNone;
}
