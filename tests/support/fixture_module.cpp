// Small effect modules for the tool's tests, one source built once per
// variant. All declare Color, Blur, Intensity and Glow Type with ranges and
// defaults of their own (Blur 0 to 20, default 3; Intensity 0 to 100,
// default 0; colour 0A141E; choices Center|Edge, default Edge), so a test can
// tell the module's declarations from any the tool could hold itself.
//   FIXTURE_ECHO:        a well-behaved module whose matte is the layer's
//                        size, every pixel carrying the values it was given:
//                        alpha the Blur in whole pixels, red the Intensity,
//                        green the Glow Type, blue the colour's blue.
//   FIXTURE_LEAKS:       the same, but Render takes a handle it never gives
//                        back and GlobalSetdown leaves the string table open.
//   FIXTURE_PARAMS_FAIL: GlobalSetup takes a handle, ParamsSetup fails with
//                        out of memory, GlobalSetdown gives nothing back.
//   FIXTURE_NAMES:       FIXTURE_ECHO with the parameter and choice names
//                        of the environment's INNERGLOW_FIXTURE_NAMES:
//                        Color, Blur, Intensity, Glow Type and the choices
//                        ("A|B"), separated by the byte 0x1f; names as the
//                        build-time programs must not trust. Its Blur and
//                        Intensity go to 50 and 600, so that the editors'
//                        presets fit.
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/effect_host.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

enum { SlotLayer, SlotColor, SlotBlur, SlotIntensity, SlotGlowType };

#if defined(FIXTURE_NAMES)
#define FIXTURE_ECHO
// The names in order: the four parameters', then the choices'.
std::string gNames[5] = {"Color", "Blur", "Intensity", "Glow Type", "Center|Edge"};
std::string gChoicesRow;

void ReadNames() {
    const char *given = std::getenv("INNERGLOW_FIXTURE_NAMES");
    std::string text = given ? given : "";
    for (int i = 0, begin = 0; i < 5 && given; ++i) {
        size_t end = text.find('\x1f', begin);
        gNames[i] = text.substr(begin, end == std::string::npos ? end : end - begin);
        if (end == std::string::npos) break;
        begin = int(end) + 1;
    }
    gChoicesRow = "$$$/Fixture/Choices=" + gNames[4];
}
[[maybe_unused]] const char *Name(int index) { return gNames[index].c_str(); }
const int32_t kBlurMax = 50 << 16, kIntensityMax = 600 << 16;
#else
void ReadNames() {}
const int32_t kBlurMax = 20 << 16, kIntensityMax = 100 << 16;
[[maybe_unused]] const char *Name(int index) {
    static const char *const names[] = {"Color", "Blur", "Intensity", "Glow Type"};
    return names[index];
}
#endif

LocalizedString gRows[] = {{"$$$/Fixture/Choices=Center|Edge", {0, 0, 0}}, {nullptr, {0, 0, 0}}};
StringTableDescriptor gDescriptor = {"fixture", 2, gRows, 0};
void *gTable = nullptr;

int32_t GlobalSetup(HostContext *context) {
    HostHandle handle = context->utilities->NewHandle(8);
    if (handle == nullptr) return ErrOutOfMemory;
    context->globalData = handle;
    ReadNames();
#if defined(FIXTURE_NAMES)
    gRows[0].text = gChoicesRow.c_str();
#endif
    gTable = &gDescriptor;
    return context->OpenStringTable(&gTable, StringTableFormat);
}

int32_t GlobalSetdown(HostContext *context) {
#if defined(FIXTURE_ECHO)
    context->CloseStringTable(&gTable);
    context->utilities->DisposeHandle(context->globalData);
    context->globalData = nullptr;
#else
    (void)context;  // gives back nothing
#endif
    return ErrNone;
}

#if defined(FIXTURE_PARAMS_FAIL)

int32_t ParamsSetup(HostContext *, EffectReply *) { return ErrOutOfMemory; }

#else

void AddSlider(HostContext *context, const char *name, int32_t value, int32_t max) {
    ParamSlot slot;
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeSlider;
    std::strncpy(slot.name, name, sizeof slot.name - 1);
    slot.u.slider = SliderValue{value, 0, max, 0, max, value, 1, 0};
    context->AddParam(context->effectRef, -1, &slot);
}

int32_t ParamsSetup(HostContext *context, EffectReply *reply) {
    ParamSlot slot;
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeColor;
    std::strncpy(slot.name, Name(0), sizeof slot.name - 1);
    slot.u.color.value = slot.u.color.defaultValue = Pixel8{255, 10, 20, 30};
    context->AddParam(context->effectRef, -1, &slot);
    AddSlider(context, Name(1), 3 << 16, kBlurMax);
    AddSlider(context, Name(2), 0, kIntensityMax);
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypePopup;
    std::strncpy(slot.name, Name(3), sizeof slot.name - 1);
    slot.u.popup = PopupValue{2, 2, 2, context->GetString(gTable, 0, 0, 0)};
    context->AddParam(context->effectRef, -1, &slot);
    reply->paramCount = 5;
    return ErrNone;
}

#endif

int32_t FrameSetup(EffectReply *reply, ParamSlot **params) {
    reply->width = params[SlotLayer]->u.layer.width;
    reply->height = params[SlotLayer]->u.layer.height;
    reply->originX = reply->originY = 0;
    return ErrNone;
}

int32_t Render(HostContext *context, ParamSlot **params, PixelBuffer *output) {
#if defined(FIXTURE_LEAKS)
    context->utilities->NewHandle(16);  // never disposed
#endif
    Pixel8 echo = {uint8_t(params[SlotBlur]->u.slider.value >> 16),
                   uint8_t(params[SlotIntensity]->u.slider.value >> 16),
                   uint8_t(params[SlotGlowType]->u.popup.value),
                   params[SlotColor]->u.color.value.blue};
    return context->utilities->FillBuffer(context->effectRef, nullptr, &echo, output);
}

}  // namespace

EXPORTED int32_t FixtureMain(int32_t command, HostContext *context, EffectReply *reply,
                             ParamSlot **params, PixelBuffer *output) {
    switch (command) {
        case CommandGlobalSetup: return GlobalSetup(context);
        case CommandGlobalSetdown: return GlobalSetdown(context);
        case CommandParamsSetup: return ParamsSetup(context, reply);
        case CommandFrameSetup: return FrameSetup(reply, params);
        case CommandRender: return Render(context, params, output);
        default: return ErrNone;
    }
}

EXPORTED int32_t PluginDataEntryFunction(void *hostData, RegisterEffectCallback callback) {
    return callback(hostData, "$$$/Fixture=Fixture", "Fixture", "$$$/Fixture/Category=Fixtures",
                    "FixtureMain", EffectRecordKind, 13, 21, 0);
}
