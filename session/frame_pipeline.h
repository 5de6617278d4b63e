// The glow of one frame laid over it, as the filters that live inside
// another program render it on their host: the parameter values applied,
// the glow's fit checked, the frame turned into layer pixels in bands, the
// matte rendered, and the glow composited over the layer's rows into the
// output in bands. Each filter keeps only what its host's interface needs
// around this (a copy of the frame, a new image).
#ifndef INNERGLOW_SESSION_FRAME_PIPELINE_H
#define INNERGLOW_SESSION_FRAME_PIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "pixels/pixel_layout.h"
#include "composite/composite.h"
#include "session/effect_session.h"

// What a host keeps from frame to frame: the frame as layer pixels, and
// where the matte is.
struct FrameStorage {
    std::vector<Pixel8> layer;
    minihost::FrameResult result;
};

// Checks, with the parameter values in the host's slots, that the glow of a
// width x height frame fits the module's output, and may choose the
// resolution it renders at in effect; false with a one-line reason.
using FrameFitCheck = bool (*)(minihost::Host &host, const void *state, int32_t width,
                               int32_t height, EffectSettings *effect, std::string *reason);

// The fit at the settings' own resolution (CheckGlowFits).
bool FitsAtSettings(minihost::Host &host, const void *state, int32_t width, int32_t height,
                    EffectSettings *effect, std::string *reason);

// Renders the frame's glow and writes the frame with the glow laid over it
// to out, which holds as many pixels and may be the frame itself. False with
// a one-line reason when the frame cannot be rendered: out is then
// untouched. The frame's size must be one the host's records describe.
bool GlowFrameOnHost(minihost::Host &host, EffectSettings effect,
                     const CompositeSettings &composite, FrameFitCheck fits, const void *fitState,
                     RgbaView frame, uint8_t *out, FrameStorage *storage, std::string *reason);

// Runs band over a frame's rows in bands on the host's threads, the ones its
// callbacks use for the module, in bands large enough to be worth a
// thread's wake-up, and on a thread for each pixelsPerThread pixels
// (minihost::RunRowBands).
void RunFrameBands(minihost::Host &host, int32_t rows, int32_t width,
                   minihost::RowBandFunction band, void *state,
                   int64_t pixelsPerThread = minihost::kStreamedPixelsPerThread);

#endif
