// One frame through the effect: the frame's red, green, blue, alpha pixels
// become the layer's alpha, red, green, blue pixels, FrameSetup sizes the
// output, and Render fills it.
//
// The fit check compares what FrameSetup reports with the frame plus the
// glow's margin on each side, the margin being the origin FrameSetup itself
// reports; the limit is never written down here, so it is always the
// module's own.
#include "session/glow_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// The fit check and the render both build their request here, so they agree on size, resolution
// and quality, which matters because the render may reuse the check's FrameSetup. The parameter
// values are not part of it: they must already be in the host's slots through ApplyParameters.
minihost::FrameRequest RequestOf(const EffectSettings &settings, int32_t width, int32_t height) {
    minihost::FrameRequest request;
    request.width = width;
    request.height = height;
    request.downsampleX = settings.downsampleX;
    request.downsampleY = settings.downsampleY;
    request.quality = settings.quality;
    return request;
}

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string MarginText(const GlowGeometry &geometry) {
    if (geometry.originX == geometry.originY)
        return std::to_string(geometry.originX) + " pixels on each side";
    return std::to_string(geometry.originX) + " pixels left and right and " +
           std::to_string(geometry.originY) + " pixels above and below";
}

// Called only when at least one side fell short, so the last line can take the height as the one
// that did.
std::string LimitText(const GlowGeometry &geometry, bool wideEnough, bool highEnough) {
    if (!wideEnough && !highEnough) return SizeText(geometry.width, geometry.height) + " pixels";
    if (!wideEnough) return std::to_string(geometry.width) + " pixels wide";
    return std::to_string(geometry.height) + " pixels high";
}

// An error from the host goes before the module's message, which is used only when the host gave
// none and the reply's flag is set.
std::string RenderFailure(const minihost::FrameResult &result, int32_t code) {
    std::string text = "the effect failed with code " + std::to_string(code);
    if (!result.error.empty())
        text += ": " + result.error;
    else if (result.reply.flags & ReplyErrorMessage)
        text += ": " + minihost::DisplayText(minihost::ReplyMessage(result.reply));
    return text;
}

}  // namespace

// geometry is written only after FrameSetup has returned 0; both failure returns before that leave
// it as it was.
bool CheckGlowFits(minihost::Host &host, const EffectSettings &settings, int32_t width,
                   int32_t height, GlowGeometry *geometry, std::string *reason) {
    minihost::FrameResult setup;
    int32_t code = minihost::RunFrameSetupForSize(host, RequestOf(settings, width, height), &setup);
    const EffectReply &reply = setup.reply;
    if (code != 0 && !setup.error.empty()) {
        *reason = RenderFailure(setup, code);  // the host refused, as it would the render
        return false;
    }
    if (code != 0) {
        *reason = "FrameSetup failed with code " + std::to_string(code);
        if (reply.flags & ReplyErrorMessage)
            *reason += ": " + minihost::DisplayText(minihost::ReplyMessage(reply));
        return false;
    }
    *geometry = GlowGeometry{reply.width, reply.height, reply.originX, reply.originY};
    // The origin is the margin on the left and is counted again for the right. A frame 1920 wide
    // with originX 40 needs 2000, so a reported width of 1980 does not fit. A negative origin
    // counts as no margin, and widening to 64 bits before the doubling and the sum keeps large
    // values from overflowing.
    int64_t neededWidth = int64_t(width) + 2 * int64_t(std::max(reply.originX, 0));
    int64_t neededHeight = int64_t(height) + 2 * int64_t(std::max(reply.originY, 0));
    bool wideEnough = reply.width >= neededWidth;
    bool highEnough = reply.height >= neededHeight;
    if (wideEnough && highEnough) return true;
    *reason = SizeText(width, height) + " pixels with a glow of " + MarginText(*geometry) +
              " need an output of at least " + SizeText(neededWidth, neededHeight) +
              " pixels, but the module limits its output to " +
              LimitText(*geometry, wideEnough, highEnough) + " at this resolution";
    return false;
}

// Both frame and layer are passed as whole images and the band is found by offset. With width 100,
// rows 2 to 5 (exclusive) are pixels 200 to 500, so 300 pixels are converted from byte 800 on in
// each. Calls whose row ranges do not overlap write separate bytes, which lets bands run at the
// same time.
void FrameRowsToLayer(RgbaView frame, int32_t firstRow, int32_t endRow, Pixel8 *layer) {
    static_assert(sizeof(Pixel8) == 4, "a pixel is one word");
    size_t first = size_t(firstRow) * size_t(frame.width);
    size_t end = size_t(endRow) * size_t(frame.width);
    ReorderPixels(frame.rgba + 4 * first, end - first, OrderRgba, OrderArgb,
                  reinterpret_cast<uint8_t *>(layer) + 4 * first);
}

bool RenderGlowMatteOfLayer(minihost::Host &host, const EffectSettings &settings,
                            const Pixel8 *layer, int32_t width, int32_t height,
                            minihost::FrameResult *result, std::string *reason) {
    minihost::FrameRequest request = RequestOf(settings, width, height);
    request.layer = layer;
    // The layer is handed over by pointer, so the caller must keep its pixels alive and unchanged
    // until RenderFrame returns.
    request.layerInPlace = true;
    request.keepOutputInHost = true;
    // A host that checked the frame's fit has asked FrameSetup already.
    request.reuseFrameSetup = true;
    int32_t code = minihost::RenderFrame(host, request, result);
    if (code == 0) return true;
    *reason = RenderFailure(*result, code);
    return false;
}

PixelBuffer MatteView(minihost::FrameResult &result) {
    // The render above asks for the output to stay in the host, and that buffer is returned as it
    // is. Otherwise the view is laid over result.pixels, with packed rows of 4 bytes per pixel.
    // The view owns nothing in either case: result must outlive it, and its pixels must not be
    // resized meanwhile.
    if (result.hostOutput.data != nullptr) return result.hostOutput;
    PixelBuffer view{};
    view.data = result.pixels.data();
    view.rowBytes = result.width * 4;
    view.width = result.width;
    view.height = result.height;
    view.extent = HostRect{0, 0, result.width, result.height};
    return view;
}
