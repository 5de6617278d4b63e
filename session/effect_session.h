// One loaded effect instance on our host, set up once and used for every
// frame: shared by the command-line tool, the frei0r filter and the MLT
// filter.
#ifndef INNERGLOW_SESSION_EFFECT_SESSION_H
#define INNERGLOW_SESSION_EFFECT_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_host.h"
#include "minihost/minihost.h"

// Where the module's parameters sit in the host's slots (0 is the input
// layer), and the Glow Type popup's choices, as the hosts address them.
enum EffectSlot { SlotColor = 1, SlotBlur = 2, SlotIntensity = 3, SlotGlowType = 4 };
enum GlowTypeChoice { GlowTypeCenter = 1, GlowTypeEdge = 2 };

// The effect's parameter values in the host's units, and the render
// resolution and quality of each frame. The four parameter values start
// empty: a host fills them from the module's declared defaults
// (DeclaredDefaults in session/declared_effect.h) and its user's choices.
struct EffectSettings {
    int32_t blur = 0;       // 16.16 pixels
    int32_t intensity = 0;  // 16.16
    int32_t glowType = 0;   // a Glow Type choice number
    Pixel8 color = {0, 0, 0, 0};
    DownsampleFactor downsampleX = {1, 1};
    DownsampleFactor downsampleY = {1, 1};
    int32_t quality = 1;  // 1 high, 0 draft
};

// Loads the module, registers it, runs GlobalSetup and ParamsSetup. On
// failure returns false with a one-line reason; the host is left unloaded,
// and what the module left behind waits in the host's complaints
// (minihost::TakeComplaints; a module with complaints has failed, even when
// every frame rendered).
bool OpenEffect(minihost::Host &host, const std::string &modulePath, std::string *reason);

// Puts the parameter values into the declared slots.
bool ApplyParameters(minihost::Host &host, const EffectSettings &settings, std::string *reason);

// GlobalSetdown, then unload; what the module left behind waits in the
// host's complaints.
void CloseEffect(minihost::Host &host);

// The host options for a run of many frames, from options: no per-frame
// history in the host's records (its memory does not grow with the frames),
// new memory not poisoned (the module writes every byte it hands back, and
// poisoning would cost time on every frame), and the given threads.
minihost::Options LongRunOptions(minihost::Options options, int32_t threads);

// The About text as a host shows it.
bool AboutText(minihost::Host &host, std::string *text, std::string *reason);

#endif
