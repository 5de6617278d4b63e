// Render: clears the output, copies the layer in at its place, turns the alpha
// into the glow matte when Blur is not zero, and paints every pixel in the
// glow colour. The module blends nothing; the host composites the matte.
#include <cstdint>

#include "entry/handlers.h"
#include "params/params.h"
#include "render/render.h"

namespace {

struct ProgressRange {
    int32_t base;
    int32_t total;
};

bool CanRender(const HostContext *context, ParamSlot **params, const PixelBuffer *output) {
    const HostUtilities *host = context->utilities;
    return output != nullptr && HasFrameParams(params) && host != nullptr && host->FillBuffer &&
           host->CopyBuffer && host->IteratePixels8 && host->NewHandle && host->LockHandle &&
           host->DisposeHandle && host->CopyText;
}

bool HasPixels(const HostRect &rect) { return rect.left < rect.right && rect.top < rect.bottom; }

// The layer's extent moved to its place in the output and clipped to it,
// each clipped side of the destination moving the same side of the source.
// Formed in 64 bits; false when nothing of the layer lands in the output.
bool PlaceLayer(const HostContext *context, const PixelBuffer &layer, const PixelBuffer &output,
                HostRect *source, HostRect *destination) {
    int64_t sLeft = layer.extent.left, sTop = layer.extent.top;
    int64_t sRight = layer.extent.right, sBottom = layer.extent.bottom;
    int64_t dLeft = sLeft + context->outputOriginX, dRight = sRight + context->outputOriginX;
    int64_t dTop = sTop + context->outputOriginY, dBottom = sBottom + context->outputOriginY;
    if (dRight > output.width) {
        sRight -= dRight - output.width;
        dRight = output.width;
    }
    if (dBottom > output.height) {
        sBottom -= dBottom - output.height;
        dBottom = output.height;
    }
    if (dTop < 0) {
        sTop -= dTop;
        dTop = 0;
    }
    if (dLeft < 0) {
        sLeft -= dLeft;
        dLeft = 0;
    }
    if (dLeft >= dRight || dTop >= dBottom) return false;
    *source = {static_cast<int32_t>(sLeft), static_cast<int32_t>(sTop),
               static_cast<int32_t>(sRight), static_cast<int32_t>(sBottom)};
    *destination = {static_cast<int32_t>(dLeft), static_cast<int32_t>(dTop),
                    static_cast<int32_t>(dRight), static_cast<int32_t>(dBottom)};
    return true;
}

// Blur radius in output pixels, 16.16, rounded half away from zero.
int32_t RadiusInOutputPixels(double scale, int32_t blur) {
    const double product = scale * (blur / 65536.0) * 65536.0;
    return TruncateToInt32(product < 0 ? product - 0.5 : product + 0.5);
}

}  // namespace

int32_t Render(HostContext *context, EffectReply *reply, ParamSlot **params, PixelBuffer *output) {
    double scale = 0.0;
    if (!CanRender(context, params, output) || !MeanDownsampleScale(context, &scale)) {
        return ErrInvalidArgument;
    }
    const int32_t width = output->width;
    const int32_t height = output->height;
    if (width <= 0 || height <= 0) return ErrNone;  // nothing to fill
    if (output->data == nullptr || width > kMaxPlaneSide || height > kMaxPlaneSide) {
        return ErrInvalidArgument;
    }
    const HostUtilities *host = context->utilities;
    const PixelBuffer &layer = params[ParamInput]->u.layer;
    if (layer.data == nullptr && HasPixels(layer.extent)) return ErrInvalidArgument;
    const int32_t blur = BlurValue(params);
    const bool edge = params[ParamGlowType]->u.popup.value == GlowEdge;

    int32_t code = host->FillBuffer(context->effectRef, nullptr, nullptr, output);
    if (code != ErrNone) return code;

    ProgressRange progress = {0, height};
    if (blur != 0) progress.total += width + height;

    HostRect source, destination;
    if (layer.data != nullptr && PlaceLayer(context, layer, *output, &source, &destination)) {
        code = host->CopyBuffer(context->effectRef, &layer, output, &source, &destination);
        if (code != ErrNone) return code;
    }

    if (context->quality == 1) {
        progress.base = width + height;
        progress.total += width + height;
    }

    PixelFunction colorize = edge ? ColorizeInvertPixel : ColorizePixel;
    if (blur != 0) {
        code = BuildGlowMatte(context, reply, RadiusInOutputPixels(scale, blur),
                              IntensityValue(params), edge, output);
        if (code != ErrNone) return code;
        progress.base += width + height;
        colorize = ColorizePixel;
    }

    ColorizeContext colorizeContext = {params[ParamColor]->u.color.value};
    return host->IteratePixels8(context, progress.base, progress.total, nullptr, nullptr,
                                &colorizeContext, colorize, output);
}
