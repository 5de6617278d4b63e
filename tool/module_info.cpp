// The --info listing: the registration record the module gave the host and
// the parameters it declared, with every value as the host received it.
#include "tool/module_info.h"

#include <cstdio>
#include <cstring>

#include "composite/composite.h"
#include "session/declared_effect.h"

namespace {

// Builds the listing as one string and prints nothing itself; the caller writes it to standard
// output. InfoText drives the rest: it writes a block for each registration, then a line for each
// parameter slot in index order, then the host's composite settings. The slot's type tag steers
// each parameter line, choosing both the word TypeName gives and the union member SlotValueText
// reads. The host must already have the module open, since the registrations and slots are read
// from it.
const char *TypeName(int32_t type) {
    switch (type) {
        case minihost::HostParamTypeLayer: return "layer";
        case ParamTypeSlider: return "slider";
        case ParamTypeColor: return "color";
        case ParamTypePopup: return "popup";
        default: return "unknown";
    }
}

std::string PixelText(Pixel8 pixel) {
    char text[64];
    std::snprintf(text, sizeof text, "alpha %u red %u green %u blue %u", pixel.alpha, pixel.red,
                  pixel.green, pixel.blue);
    return text;
}

// Reads only the union member that matches slot.type. A layer or an unknown type gives an empty
// string, which InfoText takes to mean there is no value to show. The choices text is used for
// popups alone.
std::string SlotValueText(const ParamSlot &slot, const std::string &choices) {
    switch (slot.type) {
        case ParamTypeSlider: {
            const SliderValue &s = slot.u.slider;
            return "value " + FixedText(s.value) + ", valid " + FixedText(s.validMin) + " to " +
                   FixedText(s.validMax) + ", slider " + FixedText(s.sliderMin) + " to " +
                   FixedText(s.sliderMax) + ", default " + FixedText(s.defaultValue) +
                   ", precision " + std::to_string(s.precision);
        }
        case ParamTypeColor:
            return "value " + PixelText(slot.u.color.value) + ", default " +
                   PixelText(slot.u.color.defaultValue);
        case ParamTypePopup:
            return "value " + std::to_string(slot.u.popup.value) + ", choices \"" + choices +
                   "\" (" + std::to_string(slot.u.popup.choiceCount) + "), default " +
                   std::to_string(slot.u.popup.defaultChoice);
        default: return "";
    }
}

std::string HexWord(int32_t value) {
    char text[16];
    // The cast gives %X the unsigned value it expects, so -1 prints as 0xFFFFFFFF. That is ten
    // characters and a terminator, within the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
    return text;
}

// The host's own settings for laying the matte over the layer, in the same
// form as the parameters, so that scripts read their defaults from here.
std::string CompositeText() {
    // Default-constructed, so the listing follows any change to the struct's own defaults.
    const CompositeSettings defaults;
    std::string words, defaultWord;
    for (const BlendModeName &name : kBlendModeNames) {
        words += (words.empty() ? "" : "|") + std::string(name.word);
        // The default's word is found by its mode, not its position, so the table can be reordered
        // freely.
        if (name.mode == defaults.mode) defaultWord = name.word;
    }
    return "composite (the host's)\n"
           "  opacity: valid 0 to " +
           std::to_string(MaxOpacityPercent) + " percent, default " +
           std::to_string(defaults.opacityPercent) + "\n  mode: choices \"" + words +
           "\", default " + defaultWord + "\n";
}

}  // namespace

std::string InfoText(const minihost::Host &host) {
    std::string text;
    for (const minihost::EffectRegistration &r : minihost::RegistrationsOf(host)) {
        text += "effect\n";
        text += "  name key:     " + r.nameKey + "\n";
        text += "  match name:   " + r.matchName + "\n";
        text += "  category key: " + r.categoryKey + "\n";
        text += "  entry point:  " + r.entryPointName + "\n";
        text += "  kind " + HexWord(r.kind) + ", values " + std::to_string(r.firstValue) + " " +
                std::to_string(r.secondValue) + ", reserved " + std::to_string(r.reserved) + "\n";
    }
    int32_t reported = minihost::ReportedParamCount(host);
    // The reported count includes the input layer: 5 reported means 4 effect parameters.
    text += "parameters (" + std::to_string(reported) + " reported: the input layer and " +
            std::to_string(reported - 1) + " effect parameters)\n";
    for (int32_t index = 0; index < minihost::SlotCount(host); ++index) {
        // FindParam's result is dereferenced unchecked, so index must stay below SlotCount.
        const ParamSlot &slot = *minihost::FindParam(host, index);
        // strnlen stops at the array's end, so a name that fills it without a terminator is still
        // read within bounds.
        std::string name(slot.name, strnlen(slot.name, sizeof slot.name));
        text += "  " + std::to_string(index) + " " + name + " (" + TypeName(slot.type) + ")";
        std::string value = SlotValueText(slot, minihost::PopupChoicesOf(host, index));
        text += value.empty() ? "\n" : ": " + value + "\n";
    }
    return text + CompositeText();
}
