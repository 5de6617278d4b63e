// One effect instance for the whole run, as a host keeps one per layer:
// the module is loaded and set up once, the user's values go into the
// declared slots, every frame reuses them, and GlobalSetdown ends the run.
#include "session/effect_session.h"

namespace {

// The module's own text is added only when the reply carries the error flag and the text is not
// empty; otherwise the result is just "code 4" or the like.
std::string CodeWithMessage(const minihost::Host &host, int32_t code) {
    std::string text = "code " + std::to_string(code);
    const EffectReply &reply = minihost::ReplyOf(host);
    if (reply.flags & ReplyErrorMessage) {
        std::string message = minihost::DisplayText(minihost::ReplyMessage(reply));
        if (!message.empty()) text += ": " + message;
    }
    return text;
}

}  // namespace

bool OpenEffect(minihost::Host &host, const std::string &modulePath, std::string *reason) {
    if (!minihost::LoadModule(host, modulePath, reason)) return false;
    int32_t code = minihost::RunCommand(host, CommandGlobalSetup);
    if (code != 0) {
        *reason =
            "module \"" + modulePath + "\": GlobalSetup failed with " + CodeWithMessage(host, code);
        // GlobalSetup did not succeed, so the module is unloaded directly, without the
        // GlobalSetdown that CloseEffect would run.
        minihost::UnloadModule(host);
        return false;
    }
    code = minihost::RunCommand(host, CommandParamsSetup);
    // Slot 0 is the input layer, so four parameters need five slots. A module that returns 0 but
    // declares three has a count of 4 and is refused, with "code 0" and "(3 parameters declared)".
    if (code != 0 || minihost::SlotCount(host) <= SlotGlowType) {
        *reason = "module \"" + modulePath + "\": ParamsSetup failed with " +
                  CodeWithMessage(host, code) + " (" +
                  std::to_string(minihost::SlotCount(host) - 1) + " parameters declared)";
        // GlobalSetup has succeeded by now, so it is paired with GlobalSetdown before the unload.
        CloseEffect(host);
        return false;
    }
    return true;
}

bool ApplyParameters(minihost::Host &host, const EffectSettings &settings, std::string *reason) {
    // The chain stops at the first value refused, and nothing here restores the slots set before
    // it.
    bool stored = minihost::SetColorValue(host, SlotColor, settings.color) &&
                  minihost::SetSliderValue(host, SlotBlur, settings.blur) &&
                  minihost::SetSliderValue(host, SlotIntensity, settings.intensity) &&
                  minihost::SetPopupValue(host, SlotGlowType, settings.glowType);
    if (!stored) *reason = "the module's parameters are not Color, Blur, Intensity, Glow Type";
    return stored;
}

void CloseEffect(minihost::Host &host) {
    // With no module loaded the command is skipped, but the unload call still runs.
    if (minihost::ModuleLoaded(host)) minihost::RunCommand(host, CommandGlobalSetdown);
    minihost::UnloadModule(host);
}

bool AboutText(minihost::Host &host, std::string *text, std::string *reason) {
    int32_t code = minihost::RunCommand(host, CommandAbout);
    if (code != 0) {
        *reason = "About failed with " + CodeWithMessage(host, code);
        return false;
    }
    *text = minihost::DisplayText(minihost::ReplyMessage(minihost::ReplyOf(host)));
    return true;
}

// options is a copy: the caller's stays unchanged, and fields not set here pass through.
minihost::Options LongRunOptions(minihost::Options options, int32_t threads) {
    options.keepCallHistory = false;
    options.poisonNewMemory = false;
    options.threads = threads;
    return options;
}
