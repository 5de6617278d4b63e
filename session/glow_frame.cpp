// One frame through the effect: the frame's red, green, blue, alpha pixels
// become the layer's alpha, red, green, blue pixels, FrameSetup sizes the
// output, Render fills it, and the matte's colour is blended over the frame.
#include "session/glow_frame.h"

#include <vector>

namespace {

std::vector<Pixel8> ToLayerPixels(RgbaView frame) {
    std::vector<Pixel8> pixels(size_t(frame.width) * frame.height);
    const uint8_t *in = frame.rgba;
    for (Pixel8 &pixel : pixels) {
        pixel = Pixel8{in[3], in[0], in[1], in[2]};
        in += 4;
    }
    return pixels;
}

std::string RenderFailure(const minihost::FrameResult &result, int32_t code) {
    std::string text = "the effect failed with code " + std::to_string(code);
    if (!result.error.empty())
        text += ": " + result.error;
    else if (result.reply.flags & ReplyErrorMessage)
        text += ": " + minihost::DisplayText(minihost::ReplyMessage(result.reply));
    return text;
}

}  // namespace

bool RenderGlowMatte(minihost::Host &host, const EffectSettings &settings, RgbaView frame,
                     minihost::FrameResult *result, std::string *reason) {
    std::vector<Pixel8> layer = ToLayerPixels(frame);
    minihost::FrameRequest request;
    request.layer = layer.data();
    request.width = frame.width;
    request.height = frame.height;
    request.downsampleX = settings.downsampleX;
    request.downsampleY = settings.downsampleY;
    request.quality = settings.quality;
    int32_t code = minihost::RenderFrame(host, request, result);
    if (code == 0) return true;
    *reason = RenderFailure(*result, code);
    return false;
}

PixelBuffer MatteView(minihost::FrameResult &result) {
    PixelBuffer view{};
    view.data = result.pixels.data();
    view.rowBytes = result.width * 4;
    view.width = result.width;
    view.height = result.height;
    view.extent = HostRect{0, 0, result.width, result.height};
    return view;
}

void CompositeRenderedGlow(minihost::FrameResult &result, const CompositeSettings &settings,
                           RgbaView frame) {
    CompositeGlow(MatteView(result), result.originX, result.originY, settings, frame);
}
