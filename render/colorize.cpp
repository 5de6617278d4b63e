// The per-pixel functions of the colouring pass: every output pixel takes the
// glow colour, whatever its alpha; the colour's own alpha is not used.
#include "render/render.h"

namespace {

void PaintGlowColor(const void *refcon, Pixel8 *pixel) {
    const Pixel8 &color = static_cast<const ColorizeContext *>(refcon)->color;
    pixel->red = color.red;
    pixel->green = color.green;
    pixel->blue = color.blue;
}

}  // namespace

int32_t ColorizePixel(void *refcon, int32_t, int32_t, const Pixel8 *, Pixel8 *out) {
    PaintGlowColor(refcon, out);
    return ErrNone;
}

int32_t ColorizeInvertPixel(void *refcon, int32_t, int32_t, const Pixel8 *, Pixel8 *out) {
    PaintGlowColor(refcon, out);
    out->alpha = static_cast<uint8_t>(~out->alpha);
    return ErrNone;
}
