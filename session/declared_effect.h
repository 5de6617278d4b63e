// The effect's parameters as the module declared them at ParamsSetup: the
// sliders' ranges and defaults, the colour's default and the Glow Type
// choices, read from our host's slots. A host takes every default and range
// from here rather than from constants of its own, so a change in the module
// shows in the host without an edit.
#ifndef INNERGLOW_SESSION_DECLARED_EFFECT_H
#define INNERGLOW_SESSION_DECLARED_EFFECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "session/effect_session.h"

struct DeclaredSlider {
    int32_t validMin = 0;  // 16.16
    int32_t validMax = 0;
    int32_t defaultValue = 0;
    int32_t precision = 0;  // decimal places the host shows
};

// The display names the module gave its parameters, as a host labels them.
struct DeclaredNames {
    std::string color;
    std::string blur;
    std::string intensity;
    std::string glowType;
};

struct DeclaredEffect {
    Pixel8 colorDefault = {0, 0, 0, 0};
    DeclaredSlider blur;  // pixels
    DeclaredSlider intensity;
    int32_t glowTypeDefault = 0;               // a choice number, 1-based
    std::vector<std::string> glowTypeChoices;  // the choices' names, choice 1 first
    DeclaredNames names;
};

// Reads the declared slots of a host after ParamsSetup; false with a
// one-line reason when they are not the colour, two sliders and popup the
// hosts map their options onto.
bool ReadDeclaredEffect(const minihost::Host &host, DeclaredEffect *declared, std::string *reason);

// The effect's settings at the declared defaults (full resolution, high
// quality).
EffectSettings DeclaredDefaults(const DeclaredEffect &declared);

// A 16.16 value as a host shows it: in decimals, as short as it goes, to
// four places at most: 50, 0.5, 12.25.
std::string FixedText(int64_t fixed);

#endif
