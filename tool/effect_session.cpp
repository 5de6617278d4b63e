// One effect instance for the whole run, as a host keeps one per layer:
// the module is loaded and set up once, the user's values go into the
// declared slots, every frame reuses them, and GlobalSetdown ends the run.
#include "tool/effect_session.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes an effect module through its life by sending it commands, and turns its replies and
// parameter slots into text. The functions share one minihost::Host, which holds the loaded
// module, its latest reply, the declared slots and the recorded problems. OpenEffect must succeed
// before ApplyParameters or AboutText is used, and CloseEffect comes last. The numbers here are
// indexes into host.params, the same ones InfoText prints, and ApplyParameters depends on the
// module declaring its parameters in this order.
enum { SlotColor = 1, SlotBlur = 2, SlotIntensity = 3, SlotGlowType = 4 };

std::string CodeWithMessage(const minihost::Host &host, int32_t code)
{
    std::string text = "code " + std::to_string(code);
    // The text comes from the host's current reply, so this has to be called before another
    // command runs. Without the flag, or with an empty message, the result is just the number,
    // such as "code 5".
    if (host.reply.flags & ReplyErrorMessage) {
        std::string message = minihost::DisplayText(minihost::ReplyMessage(host.reply));
        if (!message.empty())
            text += ": " + message;
    }
    return text;
}

const char *TypeName(int32_t type)
{
    switch (type) {
    case minihost::HostParamTypeLayer: return "layer";
    case ParamTypeSlider: return "slider";
    case ParamTypeColor: return "color";
    case ParamTypePopup: return "popup";
    default: return "unknown";
    }
}

std::string FixedText(int32_t value)
{
    char text[32];
    // The value is 16.16 fixed point: 98304 / 65536 prints as 1.5. At most four significant digits
    // are shown.
    std::snprintf(text, sizeof text, "%.4g", value / 65536.0);
    return text;
}

std::string PixelText(Pixel8 pixel)
{
    char text[64];
    std::snprintf(text, sizeof text, "alpha %u red %u green %u blue %u", pixel.alpha,
                  pixel.red, pixel.green, pixel.blue);
    return text;
}

std::string SlotValueText(const ParamSlot &slot, const std::string &choices)
{
    // Types without a case here give an empty string, which InfoText takes as a sign to print no
    // value.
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
    default:
        return "";
    }
}

std::string HexWord(int32_t value)
{
    char text[16];
    // The cast shows the raw bits of a negative value: -1 prints as 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
    return text;
}

}  // namespace

bool OpenEffect(minihost::Host &host, const std::string &modulePath, std::string *reason)
{
    if (!minihost::LoadModule(host, modulePath, reason))
        return false;
    int32_t code = minihost::RunCommand(host, CommandGlobalSetup);
    if (code != 0) {
        *reason = "module \"" + modulePath + "\": GlobalSetup failed with " +
                  CodeWithMessage(host, code);
        // After a failed GlobalSetup the module is unloaded directly, without the GlobalSetdown
        // that CloseEffect would send.
        minihost::UnloadModule(host);
        return false;
    }
    code = minihost::RunCommand(host, CommandParamsSetup);
    // A result of 0 is not enough: index 4 must exist, so at least five slots are needed, counting
    // slot 0. The message leaves slot 0 out of its count.
    if (code != 0 || host.params.size() <= SlotGlowType) {
        *reason = "module \"" + modulePath + "\": ParamsSetup failed with " +
                  CodeWithMessage(host, code) + " (" +
                  std::to_string(host.params.size() - 1) + " parameters declared)";
        // Global setup has succeeded by now, so it is undone as well. The reason is built first,
        // while the reply still belongs to ParamsSetup.
        CloseEffect(host);
        return false;
    }
    return true;
}

bool ApplyParameters(minihost::Host &host, const ToolOptions &options, std::string *reason)
{
    // Stops at the first slot that refuses its value; slots before it keep their new values.
    bool stored = minihost::SetColorValue(host, SlotColor, options.color) &&
                  minihost::SetSliderValue(host, SlotBlur, options.blur) &&
                  minihost::SetSliderValue(host, SlotIntensity, options.intensity) &&
                  minihost::SetPopupValue(host, SlotGlowType, options.glowType);
    if (!stored)
        *reason = "the module's parameters are not Color, Blur, Intensity, Glow Type";
    return stored;
}

std::string CloseEffect(minihost::Host &host)
{
    // GlobalSetdown runs code inside the module, so it must come before the unload. Without an
    // entry point the command is skipped.
    if (host.filterMain)
        minihost::RunCommand(host, CommandGlobalSetdown);
    minihost::UnloadModule(host);
    std::string complaints;
    // Gathered after the unload, so problems recorded during setdown are included, one per line.
    // An empty result means none were recorded.
    for (const std::string &problem : host.record.problems)
        complaints += problem + "\n";
    // Keeps a second call from reporting the same problems again.
    host.record.problems.clear();
    return complaints;
}

bool AboutText(minihost::Host &host, std::string *text, std::string *reason)
{
    // On failure only reason is written and text keeps its old content; on success it is the other
    // way round.
    int32_t code = minihost::RunCommand(host, CommandAbout);
    if (code != 0) {
        *reason = "About failed with " + CodeWithMessage(host, code);
        return false;
    }
    *text = minihost::DisplayText(minihost::ReplyMessage(host.reply));
    return true;
}

std::string InfoText(const minihost::Host &host)
{
    std::string text;
    for (const minihost::EffectRegistration &r : host.registrations) {
        text += "effect\n";
        text += "  name key:     " + r.nameKey + "\n";
        text += "  match name:   " + r.matchName + "\n";
        text += "  category key: " + r.categoryKey + "\n";
        text += "  entry point:  " + r.entryPointName + "\n";
        text += "  kind " + HexWord(r.kind) + ", values " + std::to_string(r.value13) + " " +
                std::to_string(r.value21) + ", reserved " + std::to_string(r.reserved) + "\n";
    }
    text += "parameters (" + std::to_string(host.reportedParamCount) + " reported)\n";
    for (size_t index = 0; index < host.params.size(); ++index) {
        const ParamSlot &slot = host.params[index];
        // strnlen stops at the end of the array, so a name that fills it without a closing zero is
        // still read within bounds.
        std::string name(slot.name, strnlen(slot.name, sizeof slot.name));
        text += "  " + std::to_string(index) + " " + name + " (" + TypeName(slot.type) + ")";
        // popupChoices is read with the same index as params, so it must hold an entry for each
        // slot, popup or not.
        std::string value = SlotValueText(slot, host.popupChoices[index]);
        text += value.empty() ? "\n" : ": " + value + "\n";
    }
    return text;
}
