// One MLT filter's effect: the module's declared parameters, the service's
// properties made from them, and hosts with the module loaded and set up,
// one for each frame in flight. MLT renders several frames of one filter at
// once on its own threads (the consumer's real_time=-N); each frame takes a
// host of its own for as long as it renders, and a host is made only when
// every other one is busy. Nothing here needs MLT itself.
#ifndef INNERGLOW_MLT_GLOW_FILTER_H
#define INNERGLOW_MLT_GLOW_FILTER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "mlt/service_properties.h"
#include "session/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#include "pixels/pixel_layout.h"

// A host with the module set up, and the frame storage it keeps from frame
// to frame.
struct GlowWorker {
    minihost::HostPtr host = minihost::NewHost();
    std::vector<Pixel8> layer;     // the frame as layer pixels
    minihost::FrameResult result;  // where the matte is
};

struct GlowFilter {
    std::string modulePath;
    DeclaredEffect declared;
    std::vector<ServiceProperty> properties;  // in ServicePropertyIndex order
    std::mutex lock;                          // guards idle and complaints
    std::vector<std::unique_ptr<GlowWorker>> idle;
    std::vector<std::string> complaints;  // what the hosts noticed the module doing wrong
};

// Loads the module at modulePath into a first host and reads its declared
// parameters; false with a one-line reason.
bool OpenGlowFilter(GlowFilter &filter, const std::string &modulePath, std::string *reason);

// Closes every host; what any of them noticed the module doing wrong is
// returned, one line each.
std::vector<std::string> CloseGlowFilter(GlowFilter &filter);

// One frame's settings: the effect's parameter values, the composite's,
// and the frame's size against the profile's on each axis.
struct GlowFrameSettings {
    EffectSettings effect;
    CompositeSettings composite;
    double scaleX = 1.0;
    double scaleY = 1.0;
};

// The settings every property's default gives, at full size.
GlowFrameSettings DefaultFrameSettings(const GlowFilter &filter);

// Renders the frame's glow at its preview scale and writes the frame with
// the glow laid over it to out, which holds as many pixels and may be the
// frame itself. False with a one-line reason when the frame cannot be
// rendered (its glow would not fit the module's output, the module failed):
// out is then untouched.
bool GlowFrameInto(GlowFilter &filter, GlowFrameSettings settings, RgbaView frame, uint8_t *out,
                   std::string *reason);

#endif
