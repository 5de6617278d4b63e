// Running one command through the module's entry, with the host's own
// records or the caller's. ParamsSetup starts a new instance, so the slots an
// earlier run declared are dropped first; its reported parameter count is
// kept to check that the slot array matches before any frame is run. A host
// without call history drops it after every command.
#include "minihost/internal.h"

namespace minihost {

int32_t CallFilterMain(Host &host, int32_t command, EffectReply *reply, ParamSlot **params,
                       PixelBuffer *output) {
    if (host.filterMain == nullptr) return HostErrNotReady;
    // The module keeps no state between calls, but a new instance or set-up
    // may answer FrameSetup differently from the one whose answer is kept.
    if (command != CommandFrameSetup && command != CommandRender) ForgetFrameSetup(host);
    if (command == CommandFrameSetup) ++host.record.frameSetupCalls;
    int32_t code;
    {
        CurrentHostScope scope(host);
        code = host.filterMain(command, &host.context, reply, params, output);
    }
    if (!host.options.keepCallHistory) DropCallHistory(host);
    return code;
}

int32_t RunCommand(Host &host, int32_t command) {
    if (host.filterMain == nullptr) return HostErrNotReady;
    if (command == CommandParamsSetup) {
        host.params.resize(1);
        host.popupChoices.resize(1);
    }
    std::vector<ParamSlot *> pointers;
    pointers.reserve(host.params.size() + 1);
    for (ParamSlot &slot : host.params) pointers.push_back(&slot);
    pointers.push_back(nullptr);
    int32_t code = CallFilterMain(host, command, &host.reply, pointers.data(), &host.output);
    if (command == CommandParamsSetup) host.reportedParamCount = host.reply.paramCount;
    return code;
}

int32_t SetupEffect(Host &host) {
    int32_t code = RunCommand(host, CommandGlobalSetup);
    if (code != 0) return code;
    return RunCommand(host, CommandParamsSetup);
}

}  // namespace minihost
