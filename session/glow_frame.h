// One frame through the effect on our host, as the tool, the frei0r filter
// and the MLT filter all run it: the frame becomes the layer, and FrameSetup
// and Render make the glow matte, which each host then lays over the frame
// (composite/composite.h).
// Before any pixel exists, FrameSetup alone tells whether the glow of a frame
// of that size fits the module's output.
#ifndef INNERGLOW_SESSION_GLOW_FRAME_H
#define INNERGLOW_SESSION_GLOW_FRAME_H

#include <cstdint>
#include <string>

#include "minihost/minihost.h"
#include "session/effect_session.h"
#include "pixels/pixel_layout.h"

// The output FrameSetup reports for a frame: its size, and the frame's
// top-left corner in it.
struct GlowGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Runs FrameSetup, with the parameter values in the host's slots, for a
// width x height frame at the settings' resolution. FrameSetup reads only the
// layer's size, so no pixel is needed: a host can ask from a file's header.
// Returns true when the reported output holds the frame with the glow's
// margin (the frame's origin in the output) on every side. The module caps
// its output at a limit it does not declare; a capped output would cut the
// glow off at the frame's right or bottom edge, and then this returns false
// with a one-line reason naming the limit (or saying why FrameSetup failed).
// geometry receives what FrameSetup reported either way.
bool CheckGlowFits(minihost::Host &host, const EffectSettings &settings, int32_t width,
                   int32_t height, GlowGeometry *geometry, std::string *reason);

// The frame's rows firstRow to endRow (exclusive) as layer pixels (alpha,
// red, green, blue) into the same rows of layer, which holds width x height
// pixels: a host may convert its frame in bands, on several threads.
void FrameRowsToLayer(RgbaView frame, int32_t firstRow, int32_t endRow, Pixel8 *layer);

// Renders the glow matte of a frame already in layer pixels, with the
// parameter values in the host's slots, at the settings' resolution and
// quality. The module reads the pixels where they are (no copy); the matte
// stays in the host's storage, where MatteView finds it, until the host's
// next frame. Returns false with a one-line reason when the render fails.
bool RenderGlowMatteOfLayer(minihost::Host &host, const EffectSettings &settings,
                            const Pixel8 *layer, int32_t width, int32_t height,
                            minihost::FrameResult *result, std::string *reason);

// The rendered matte as a pixel buffer the composite reads.
PixelBuffer MatteView(minihost::FrameResult &result);

#endif
