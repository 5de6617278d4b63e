// Reads the declared parameters out of the host's slots. The popup's choices
// come from the host's copy of the module's "|"-separated text, which stays
// valid after the module's string table is closed.
#include "session/declared_effect.h"

#include <cstdio>
#include <cstring>

namespace {

// A text with n bars gives n + 1 entries: an empty text gives one empty entry, and two bars in a
// row keep the empty name between them. ReadDeclaredEffect compares this count with the declared
// one, so no piece may be dropped.
std::vector<std::string> SplitChoices(const std::string &text) {
    std::vector<std::string> choices;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        // Without a further bar, npos as the length takes the rest of the text. "Center|Edge" has
        // its bar at 6, so the first pass takes six characters and the second starts at 7.
        choices.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) return choices;
        start = bar + 1;
    }
}

DeclaredSlider ReadSlider(const SliderValue &slider) {
    return DeclaredSlider{slider.validMin, slider.validMax, slider.defaultValue, slider.precision};
}

// The slot's name field holds the name with its terminating zero; a module
// that filled it to the end is read up to the field's size.
std::string SlotName(const ParamSlot &slot) {
    return std::string(slot.name, strnlen(slot.name, sizeof slot.name));
}

// An absent slot counts as a mismatch.
bool SlotIs(const minihost::Host &host, int32_t index, int32_t type) {
    const ParamSlot *slot = minihost::FindParam(host, index);
    return slot != nullptr && slot->type == type;
}

}  // namespace

bool ReadDeclaredEffect(const minihost::Host &host, DeclaredEffect *declared, std::string *reason) {
    // This test has to come first: the reads below dereference FindParam's result unchecked and
    // pick the member of u by the type confirmed here.
    bool shaped =
        SlotIs(host, SlotColor, ParamTypeColor) && SlotIs(host, SlotBlur, ParamTypeSlider) &&
        SlotIs(host, SlotIntensity, ParamTypeSlider) && SlotIs(host, SlotGlowType, ParamTypePopup);
    if (!shaped) {
        *reason = "the module's parameters are not Color, Blur, Intensity, Glow Type";
        return false;
    }
    const PopupValue &popup = minihost::FindParam(host, SlotGlowType)->u.popup;
    declared->colorDefault = minihost::FindParam(host, SlotColor)->u.color.defaultValue;
    declared->blur = ReadSlider(minihost::FindParam(host, SlotBlur)->u.slider);
    declared->intensity = ReadSlider(minihost::FindParam(host, SlotIntensity)->u.slider);
    declared->glowTypeDefault = popup.defaultChoice;
    declared->glowTypeChoices = SplitChoices(minihost::PopupChoicesOf(host, SlotGlowType));
    declared->names = DeclaredNames{SlotName(*minihost::FindParam(host, SlotColor)),
                                    SlotName(*minihost::FindParam(host, SlotBlur)),
                                    SlotName(*minihost::FindParam(host, SlotIntensity)),
                                    SlotName(*minihost::FindParam(host, SlotGlowType))};
    // By now declared is already filled, so a false return from here leaves values in it, while
    // the earlier one leaves it untouched.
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

// 65536 stands for 1, so 802816 prints as 12.2500 and is trimmed to 12.25.
std::string FixedText(int64_t fixed) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", double(fixed) / 65536.0);
    std::string result = text;
    // The decimal point stops the trimming, so 50.0000 becomes "50." and then "50", never "5".
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.pop_back();
    return result;
}
