// The composite a user sees: the glow colour blended over the layer's colour.
//
// For a layer channel C, glow channel G, matte alpha m (0 to 255) and
// opacity p (percent), with the blend target B = G (normal) or
// B = 255 - round((255 - C) * (255 - G) / 255) (screen):
//     out = round((C * (25500 - m * p) + B * m * p) / 25500)
// in integers, halves rounded up. The layer's alpha is copied unchanged, so
// the glow shows only where the layer is: an inner glow.
#include "session/composite.h"

namespace {

constexpr uint32_t kFullWeight = 255 * 100;

uint8_t ScreenTarget(uint8_t base, uint8_t glow) {
    uint32_t product = uint32_t(255 - base) * uint32_t(255 - glow);
    return static_cast<uint8_t>(255 - (product + 127) / 255);
}

const Pixel8 *MattePixel(const PixelBuffer &matte, int32_t x, int32_t y) {
    const uint8_t *row =
        reinterpret_cast<const uint8_t *>(matte.data) + static_cast<int64_t>(y) * matte.rowBytes;
    return reinterpret_cast<const Pixel8 *>(row) + x;
}

void CompositeRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                  const CompositeSettings &settings, uint8_t *layerRow, int32_t layerWidth) {
    if (matteY < 0 || matteY >= matte.height) return;
    for (int32_t x = 0; x < layerWidth; ++x) {
        int32_t matteX = x + originX;
        if (matteX < 0 || matteX >= matte.width) continue;
        const Pixel8 *glow = MattePixel(matte, matteX, matteY);
        uint32_t weight = uint32_t(glow->alpha) * uint32_t(settings.opacityPercent);
        uint8_t *pixel = layerRow + 4 * x;
        pixel[0] = BlendChannel(pixel[0], glow->red, weight, settings.mode);
        pixel[1] = BlendChannel(pixel[1], glow->green, weight, settings.mode);
        pixel[2] = BlendChannel(pixel[2], glow->blue, weight, settings.mode);
    }
}

}  // namespace

uint8_t BlendChannel(uint8_t base, uint8_t glow, uint32_t weight, BlendMode mode) {
    uint32_t target = mode == BlendScreen ? ScreenTarget(base, glow) : glow;
    uint32_t mixed = base * (kFullWeight - weight) + target * weight + kFullWeight / 2;
    return static_cast<uint8_t>(mixed / kFullWeight);
}

void CompositeGlow(const PixelBuffer &matte, int32_t originX, int32_t originY,
                   const CompositeSettings &settings, RgbaView frame) {
    for (int32_t y = 0; y < frame.height; ++y)
        CompositeRow(matte, originX, y + originY, settings,
                     frame.rgba + size_t(y) * frame.width * 4, frame.width);
}
