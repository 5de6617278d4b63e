// The parameter table and the conversions between frei0r's units and the
// module's. A double d in 0..1 becomes round(d x declared maximum) in 16.16,
// halves up, which is how the tool rounds a decimal option to 16.16: equal
// settings give equal frames. Colour components and the opacity percent
// round the same way.
#include "frei0r/filter_params.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "frei0r/frei0r_api.h"
#include "session/fraction_to_whole.h"

namespace {

// A host asks for these before any instance, and so before the module is
// loaded (GStreamer's plug-in scan): they name none of the module's values.
const FilterParamInfo kFilterParams[FilterParamCount] = {
    {"Color", F0R_PARAM_COLOR, "Glow colour"},
    {"Blur", F0R_PARAM_DOUBLE, "Glow size: 1 is the module's largest blur radius"},
    {"Intensity", F0R_PARAM_DOUBLE, "Glow strength: 1 is the module's largest intensity"},
    {"Edge", F0R_PARAM_BOOL,
     "Glow in from the edges of the frame's shape (else out from its centre)"},
    {"Opacity", F0R_PARAM_DOUBLE, "Opacity of the glow over the frame: 1 is 100 %"},
    {"Screen", F0R_PARAM_BOOL, "Screen the glow over the frame (else lay it over normally)"},
    {"Mode", F0R_PARAM_DOUBLE, nullptr},  // ModeExplanation()
};

// Mode's values, from the composite's table of modes: "Blend mode, which
// wins over Screen: 0 follows Screen; 0.01 screen, 0.02 normal, ...".
const char *ModeExplanation() {
    static const std::string text = [] {
        std::string words = "Blend mode, which wins over Screen: 0 follows Screen";
        for (const BlendModeName &mode : kBlendModeNames) {
            char value[16];
            std::snprintf(value, sizeof value, "%.2f ", double(mode.mode + 1) / FilterModeScale);
            words += (mode.mode == 0 ? "; " : ", ") + std::string(value) + mode.word;
        }
        return words;
    }();
    return text.c_str();
}

// The value clamped to 0..1, or false for NaN (the caller keeps the old value).
bool UnitValue(double value, double *unit) {
    if (std::isnan(value)) return false;
    *unit = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    return true;
}

void SetColorChannel(float component, uint8_t *channel) {
    double unit = 0.0;
    if (UnitValue(component, &unit)) *channel = static_cast<uint8_t>(ScaleUnitValue(unit, 255));
}

void SetScaled(double value, int32_t scale, int32_t *target) {
    double unit = 0.0;
    if (UnitValue(value, &unit)) *target = ScaleUnitValue(unit, scale);
}

void SetBool(double value, bool *target) {
    double unit = 0.0;
    if (UnitValue(value, &unit)) *target = unit >= 0.5;
}

// Mode (n + 1) / 100 chooses mode n; 0, or a number past the last mode,
// leaves the choice to Screen.
BlendMode ChosenMode(const FilterSettings &settings) {
    int32_t choice = settings.modeChoice;
    if (choice >= 1 && choice <= BlendModeCount) return BlendMode(choice - 1);
    return settings.screen ? BlendScreen : BlendNormal;
}

double Ratio(int32_t value, int32_t scale) { return scale > 0 ? double(value) / scale : 0.0; }

}  // namespace

const FilterParamInfo *FilterParamAt(int32_t index) {
    if (index < 0 || index >= FilterParamCount) return nullptr;
    if (index == FilterParamMode) {
        static const FilterParamInfo mode = {kFilterParams[index].name, kFilterParams[index].type,
                                             ModeExplanation()};
        return &mode;
    }
    return &kFilterParams[index];
}

FilterSettings DefaultFilterSettings(const DeclaredEffect &declared) {
    FilterSettings settings;
    settings.effect = DeclaredDefaults(declared);
    return settings;
}

void SetFilterParam(const DeclaredEffect &declared, int32_t index, const void *value,
                    FilterSettings *settings) {
    EffectSettings &effect = settings->effect;
    CompositeSettings &composite = settings->composite;
    const double number = index == FilterParamColor ? 0.0 : *static_cast<const double *>(value);
    bool flag = false;
    switch (index) {
        case FilterParamColor: {
            const f0r_param_color_t &color = *static_cast<const f0r_param_color_t *>(value);
            SetColorChannel(color.r, &effect.color.red);
            SetColorChannel(color.g, &effect.color.green);
            SetColorChannel(color.b, &effect.color.blue);
            effect.color.alpha = 255;
            break;
        }
        case FilterParamBlur: SetScaled(number, declared.blur.validMax, &effect.blur); break;
        case FilterParamIntensity:
            SetScaled(number, declared.intensity.validMax, &effect.intensity);
            break;
        case FilterParamEdge:
            flag = effect.glowType == GlowTypeEdge;
            SetBool(number, &flag);
            effect.glowType = flag ? GlowTypeEdge : GlowTypeCenter;
            break;
        case FilterParamOpacity:
            SetScaled(number, MaxOpacityPercent, &composite.opacityPercent);
            break;
        case FilterParamScreen: SetBool(number, &settings->screen); break;
        case FilterParamMode: SetScaled(number, FilterModeScale, &settings->modeChoice); break;
        default: break;
    }
    composite.mode = ChosenMode(*settings);
}

void GetFilterParam(const DeclaredEffect &declared, const FilterSettings &settings, int32_t index,
                    void *value) {
    const EffectSettings &effect = settings.effect;
    double *number = static_cast<double *>(value);
    switch (index) {
        case FilterParamColor: {
            f0r_param_color_t &color = *static_cast<f0r_param_color_t *>(value);
            color.r = effect.color.red / 255.0f;
            color.g = effect.color.green / 255.0f;
            color.b = effect.color.blue / 255.0f;
            break;
        }
        case FilterParamBlur: *number = Ratio(effect.blur, declared.blur.validMax); break;
        case FilterParamIntensity:
            *number = Ratio(effect.intensity, declared.intensity.validMax);
            break;
        case FilterParamEdge: *number = effect.glowType == GlowTypeEdge ? 1.0 : 0.0; break;
        case FilterParamOpacity:
            *number = settings.composite.opacityPercent / double(MaxOpacityPercent);
            break;
        case FilterParamScreen: *number = settings.screen ? 1.0 : 0.0; break;
        case FilterParamMode: *number = settings.modeChoice / double(FilterModeScale); break;
        default: break;
    }
}
