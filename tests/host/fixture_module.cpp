// A deliberately broken module file for the host's loading errors. One
// source, built three times: each variant breaks one step a host relies on.
//   FIXTURE_NO_REGISTRATION_ENTRY: exports no PluginDataEntryFunction.
//   FIXTURE_REGISTERS_NOTHING:     registration succeeds without a record.
//   FIXTURE_MISSING_ENTRY_POINT:   registers an entry point it does not export.
#include "host/effect_host.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

#if defined(FIXTURE_NO_REGISTRATION_ENTRY)

EXPORTED int32_t SomethingElse(void) { return 0; }

#elif defined(FIXTURE_REGISTERS_NOTHING)

EXPORTED int32_t PluginDataEntryFunction(void *, RegisterEffectCallback) { return 0; }

#elif defined(FIXTURE_MISSING_ENTRY_POINT)

EXPORTED int32_t PluginDataEntryFunction(void *hostData, RegisterEffectCallback callback) {
    return callback(hostData, "$$$/Fixture=Fixture", "Fixture", "$$$/Fixture/Category=Fixtures",
                    "MissingMain", EffectRecordKind, 13, 21, 0);
}

#else
#error "choose a fixture variant"
#endif
