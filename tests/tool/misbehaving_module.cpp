// Effect modules that misuse the host in ways our host notices, for the
// tool's promise that a failed module fails the run. One source, built once
// per variant:
//   FIXTURE_LEAKS:       a working effect (the four parameters, a matte of
//                        nothing) whose Render takes a handle it never gives
//                        back and whose GlobalSetdown leaves its string
//                        table open.
//   FIXTURE_PARAMS_FAIL: GlobalSetup takes a handle, ParamsSetup fails with
//                        out of memory, GlobalSetdown gives nothing back.
#include <cstring>

#include "host/effect_host.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

LocalizedString gRows[] = {{"$$$/Fixture/Choices=Center|Edge", {0, 0, 0}}, {nullptr, {0, 0, 0}}};
StringTableDescriptor gDescriptor = {"misbehaving fixture", 2, gRows, 0};
void *gTable = nullptr;

int32_t GlobalSetup(HostContext *context) {
    HostHandle handle = context->utilities->NewHandle(8);
    if (handle == nullptr) return ErrOutOfMemory;
    context->globalData = handle;
    gTable = &gDescriptor;
    return context->OpenStringTable(&gTable, StringTableFormat);
}

#if defined(FIXTURE_PARAMS_FAIL)

int32_t ParamsSetup(HostContext *, EffectReply *) { return ErrOutOfMemory; }

#else

void AddSlider(HostContext *context, const char *name, int32_t value, int32_t max) {
    ParamSlot slot;
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeSlider;
    std::strcpy(slot.name, name);
    slot.u.slider = SliderValue{value, 0, max, 0, max, value, 1, 0};
    context->AddParam(context->effectRef, -1, &slot);
}

int32_t ParamsSetup(HostContext *context, EffectReply *reply) {
    ParamSlot slot;
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeColor;
    std::strcpy(slot.name, "Color");
    slot.u.color.value = slot.u.color.defaultValue = Pixel8{255, 10, 20, 30};
    context->AddParam(context->effectRef, -1, &slot);
    AddSlider(context, "Blur", 3 << 16, 20 << 16);
    AddSlider(context, "Intensity", 0, 100 << 16);
    std::memset(&slot, 0, sizeof slot);
    slot.type = ParamTypePopup;
    std::strcpy(slot.name, "Glow Type");
    slot.u.popup = PopupValue{2, 2, 2, context->GetString(gTable, 0, 0, 0)};
    context->AddParam(context->effectRef, -1, &slot);
    reply->paramCount = 5;
    return ErrNone;
}

#endif

int32_t FrameSetup(EffectReply *reply, ParamSlot **params) {
    reply->width = params[0]->u.layer.width;
    reply->height = params[0]->u.layer.height;
    reply->originX = reply->originY = 0;
    return ErrNone;
}

int32_t Render(HostContext *context, PixelBuffer *output) {
    context->utilities->NewHandle(16);  // never disposed
    return context->utilities->FillBuffer(context->effectRef, nullptr, nullptr, output);
}

}  // namespace

EXPORTED int32_t FixtureMain(int32_t command, HostContext *context, EffectReply *reply,
                             ParamSlot **params, PixelBuffer *output) {
    switch (command) {
        case CommandGlobalSetup: return GlobalSetup(context);
        case CommandParamsSetup: return ParamsSetup(context, reply);
        case CommandFrameSetup: return FrameSetup(reply, params);
        case CommandRender: return Render(context, output);
        default: return ErrNone;  // GlobalSetdown gives back nothing
    }
}

EXPORTED int32_t PluginDataEntryFunction(void *hostData, RegisterEffectCallback callback) {
    return callback(hostData, "$$$/Fixture=Misbehaving", "Misbehaving",
                    "$$$/Fixture/Category=Fixtures", "FixtureMain", EffectRecordKind, 13, 21, 0);
}
