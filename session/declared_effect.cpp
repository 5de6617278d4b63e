// Reads the declared parameters out of the host's slots. The popup's choices
// come from the host's copy of the module's "|"-separated text, which stays
// valid after the module's string table is closed.
#include "session/declared_effect.h"

namespace {

std::vector<std::string> SplitChoices(const std::string &text) {
    std::vector<std::string> choices;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        choices.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) return choices;
        start = bar + 1;
    }
}

DeclaredSlider ReadSlider(const SliderValue &slider) {
    return DeclaredSlider{slider.validMin, slider.validMax, slider.defaultValue};
}

}  // namespace

bool ReadDeclaredEffect(const minihost::Host &host, DeclaredEffect *declared, std::string *reason) {
    bool shaped = host.params.size() > size_t(SlotGlowType) &&
                  host.params[SlotColor].type == ParamTypeColor &&
                  host.params[SlotBlur].type == ParamTypeSlider &&
                  host.params[SlotIntensity].type == ParamTypeSlider &&
                  host.params[SlotGlowType].type == ParamTypePopup;
    if (!shaped) {
        *reason = "the module's parameters are not Color, Blur, Intensity, Glow Type";
        return false;
    }
    const PopupValue &popup = host.params[SlotGlowType].u.popup;
    declared->colorDefault = host.params[SlotColor].u.color.defaultValue;
    declared->blur = ReadSlider(host.params[SlotBlur].u.slider);
    declared->intensity = ReadSlider(host.params[SlotIntensity].u.slider);
    declared->glowTypeDefault = popup.defaultChoice;
    declared->glowTypeChoices = SplitChoices(host.popupChoices[SlotGlowType]);
    if (int32_t(declared->glowTypeChoices.size()) != popup.choiceCount) {
        *reason = "the module's Glow Type names " +
                  std::to_string(declared->glowTypeChoices.size()) + " choices but declares " +
                  std::to_string(popup.choiceCount);
        return false;
    }
    return true;
}

EffectSettings DeclaredDefaults(const DeclaredEffect &declared) {
    EffectSettings settings;
    settings.color = declared.colorDefault;
    settings.blur = declared.blur.defaultValue;
    settings.intensity = declared.intensity.defaultValue;
    settings.glowType = declared.glowTypeDefault;
    return settings;
}
