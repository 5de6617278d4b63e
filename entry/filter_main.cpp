// The module's command entry: routes each host command to its handler and
// passes the handler's code back. Unknown commands are answered with 0 so that
// a newer host can send commands this effect does not need.
#include "entry/handlers.h"

extern "C" __attribute__((visibility("default"))) int32_t FilterMain(int32_t command,
                                                                     HostContext *context,
                                                                     EffectReply *reply,
                                                                     ParamSlot **params,
                                                                     PixelBuffer *output) {
    // Every command the effect answers needs the context and the reply; a host
    // that passes neither gets a refusal instead of a crash.
    const uint32_t routed = static_cast<uint32_t>(command);
    const bool known = routed == CommandAbout || routed == CommandGlobalSetup ||
                       routed == CommandGlobalSetdown || routed == CommandParamsSetup ||
                       routed == CommandFrameSetup || routed == CommandRender;
    if (!known) return ErrNone;
    if (context == nullptr || reply == nullptr) return ErrInvalidArgument;

    switch (routed) {
        case CommandAbout: About(context, reply); return ErrNone;
        case CommandGlobalSetup: return GlobalSetup(context, reply);
        case CommandGlobalSetdown: GlobalSetdown(context, reply); return ErrNone;
        case CommandParamsSetup: return ParamsSetup(context, reply, params, output);
        case CommandFrameSetup: return FrameSetup(context, reply, params, output);
        case CommandRender: return Render(context, reply, params, output);
        default: return ErrNone;
    }
}
