// The passes over the frame run in bands of rows on the host's threads; the
// module reads the layer pixels in place, and the matte stays in the host.
#include "session/frame_pipeline.h"

#include "session/glow_frame.h"

namespace {

// Bands of at least this many pixels, below which a thread's wake-up costs
// more than the band's work.
constexpr int64_t kMinBandPixels = 32 * 1024;

struct FramePass {
    RgbaView frame;
    uint8_t *out;
    Pixel8 *layer;
    const PixelBuffer *matte;
    const minihost::FrameResult *result;
    const CompositeSettings *composite;
};

void ConvertRows(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    FrameRowsToLayer(pass.frame, int32_t(first), int32_t(end), pass.layer);
}

// The glow laid over the layer's rows, written to the output's rows.
void CompositeRows(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    const size_t width = size_t(pass.frame.width);
    for (int32_t y = int32_t(first); y < int32_t(end); ++y)
        CompositeLayerRow(*pass.matte, pass.result->originX, pass.result->originY + y,
                          *pass.composite, pass.layer + size_t(y) * width, pass.frame.width,
                          pass.out + size_t(y) * width * 4);
}

}  // namespace

bool FitsAtSettings(minihost::Host &host, const void *, int32_t width, int32_t height,
                    EffectSettings *effect, std::string *reason) {
    GlowGeometry geometry;
    return CheckGlowFits(host, *effect, width, height, &geometry, reason);
}

void RunFrameBands(minihost::Host &host, int32_t rows, int32_t width,
                   minihost::RowBandFunction band, void *state, int64_t pixelsPerThread) {
    minihost::RunRowBands(host, rows, width, kMinBandPixels, band, state, pixelsPerThread);
}

bool GlowFrameOnHost(minihost::Host &host, EffectSettings effect,
                     const CompositeSettings &composite, FrameFitCheck fits, const void *fitState,
                     RgbaView frame, uint8_t *out, FrameStorage *storage, std::string *reason) {
    if (!ApplyParameters(host, effect, reason) ||
        !fits(host, fitState, frame.width, frame.height, &effect, reason))
        return false;
    storage->layer.resize(size_t(frame.width) * size_t(frame.height));
    FramePass pass{frame, out, storage->layer.data(), nullptr, nullptr, &composite};
    RunFrameBands(host, frame.height, frame.width, ConvertRows, &pass);
    if (!RenderGlowMatteOfLayer(host, effect, pass.layer, frame.width, frame.height,
                                &storage->result, reason))
        return false;
    PixelBuffer matte = MatteView(storage->result);
    pass.matte = &matte;
    pass.result = &storage->result;
    // The blend computes with every pixel under a glow, where the matte's
    // alpha is not 0.
    RunFrameBands(host, frame.height, frame.width, CompositeRows, &pass,
                  minihost::kComputedPixelsPerThread);
    return true;
}
