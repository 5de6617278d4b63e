// The render pipeline's stages, as Render strings them together.
#ifndef INNERGLOW_RENDER_RENDER_H
#define INNERGLOW_RENDER_RENDER_H

#include "host/effect_host.h"

// The refcon of the colouring pass: the glow colour comes first.
struct ColorizeContext {
    Pixel8 color;
};

// Set red, green and blue to the glow colour; the second also inverts alpha.
int32_t ColorizePixel(void *refcon, int32_t x, int32_t y, const Pixel8 *in, Pixel8 *out);
int32_t ColorizeInvertPixel(void *refcon, int32_t x, int32_t y, const Pixel8 *in, Pixel8 *out);

// Replaces the output's alpha by the blurred and strengthened matte of it (of
// its inverse when edge is set). Returns 0 or ErrOutOfMemory.
int32_t BuildGlowMatte(HostContext *context, EffectReply *reply, int32_t radius, int32_t intensity,
                       bool edge, PixelBuffer *output);

#endif
