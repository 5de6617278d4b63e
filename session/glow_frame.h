// One frame through the effect on our host, as the tool and the frei0r filter
// both run it: the frame becomes the layer, FrameSetup and Render make the
// glow matte, and the matte is laid over the frame.
#ifndef INNERGLOW_SESSION_GLOW_FRAME_H
#define INNERGLOW_SESSION_GLOW_FRAME_H

#include <cstdint>
#include <string>

#include "minihost/minihost.h"
#include "session/composite.h"
#include "session/effect_session.h"
#include "session/rgba_image.h"

// Renders the glow matte of frame with the parameter values already in the
// host's slots, at the settings' resolution and quality. Returns true with
// the matte in result, or false with a one-line reason.
bool RenderGlowMatte(minihost::Host &host, const EffectSettings &settings, RgbaView frame,
                     minihost::FrameResult *result, std::string *reason);

// The rendered matte as a pixel buffer the composite reads.
PixelBuffer MatteView(minihost::FrameResult &result);

// Lays the rendered matte over frame, in place, at the place FrameSetup gave
// the layer.
void CompositeRenderedGlow(minihost::FrameResult &result, const CompositeSettings &settings,
                           RgbaView frame);

#endif
