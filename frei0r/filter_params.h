// The filter's six parameters as frei0r hosts see them (doubles and bools in
// 0..1, a colour of three floats), and their conversion to the values our
// host hands the module and the composite.
//
// The scales and defaults of Color, Blur, Intensity and Glow Type are the
// ones the module declared at ParamsSetup (session/declared_effect.h), so a
// change in the module shows in the filter without an edit here.
#ifndef INNERGLOW_FREI0R_FILTER_PARAMS_H
#define INNERGLOW_FREI0R_FILTER_PARAMS_H

#include <cstdint>

#include "minihost/minihost.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"

enum FilterParamIndex {
    FilterParamColor,
    FilterParamBlur,
    FilterParamIntensity,
    FilterParamEdge,
    FilterParamOpacity,
    FilterParamScreen,
    FilterParamMode,
    FilterParamCount
};

struct FilterParamInfo {
    const char *name;
    int32_t type;  // F0R_PARAM_*
    const char *explanation;
};

// The parameter at index, or null outside 0..FilterParamCount-1.
const FilterParamInfo *FilterParamAt(int32_t index);

// Mode's value for mode number n is (n + 1) / FilterModeScale.
constexpr int32_t FilterModeScale = 100;

// One instance's values: the effect's in our host's units, and the
// composite's. The composite's mode follows Mode when it names one (mode
// number n + 1 of kBlendModeNames at Mode (n + 1) / 100), else Screen.
struct FilterSettings {
    EffectSettings effect;
    CompositeSettings composite;
    bool screen = true;
    int32_t modeChoice = 0;  // round(Mode x 100): 0 follows Screen
};

FilterSettings DefaultFilterSettings(const DeclaredEffect &declared);

// frei0r's set and get: value points at a double (bool, double) or an
// f0r_param_color_t. Values outside 0..1 are clamped, NaN keeps the previous
// value; an index out of range does nothing.
void SetFilterParam(const DeclaredEffect &declared, int32_t index, const void *value,
                    FilterSettings *settings);
void GetFilterParam(const DeclaredEffect &declared, const FilterSettings &settings, int32_t index,
                    void *value);

#endif
