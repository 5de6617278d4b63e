// The command handlers that FilterMain routes to. Each takes the host's four
// command arguments and returns the error code of its first failing step.
#ifndef INNERGLOW_ENTRY_HANDLERS_H
#define INNERGLOW_ENTRY_HANDLERS_H

#include "host/effect_host.h"

int32_t About(HostContext *context, EffectReply *reply);
int32_t GlobalSetup(HostContext *context, EffectReply *reply);
int32_t GlobalSetdown(HostContext *context, EffectReply *reply);

int32_t ParamsSetup(HostContext *context, EffectReply *reply, ParamSlot **params,
                    PixelBuffer *output);
int32_t FrameSetup(HostContext *context, EffectReply *reply, ParamSlot **params,
                   PixelBuffer *output);
int32_t Render(HostContext *context, EffectReply *reply, ParamSlot **params, PixelBuffer *output);

#endif
