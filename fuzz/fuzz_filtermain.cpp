// fuzz_filtermain: the input drives a whole host session through our host
// and the real module file: a sequence of up to 24 steps (commands of any
// value, GlobalSetup and GlobalSetdown repeated or left out, ParamsSetup,
// About, frames with any parameter values, layouts and downsample factors,
// commands without their records or with callbacks missing from the host's
// tables, and injected NewHandle, AddParam and OpenStringTable failures),
// each checked as it runs; then the host ends the instance as a host would
// (GlobalSetdown if the module still holds GlobalData) and every handle and
// table must be accounted for.
//
// A host of its own keeps the module loaded for the whole run, so that each
// run's own load and unload through the host is cheap and libFuzzer keeps
// the module's coverage counters registered: hosts that load one file share
// one library, which stays while any of them holds it.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/filtermain_run.h"

#ifndef INNERGLOW_MODULE_PATH
#error "INNERGLOW_MODULE_PATH must name the module file"
#endif

namespace {

constexpr int kMaxSteps = 24;

const char *ModulePath() {
    const char *path = std::getenv("INNERGLOW_MODULE");
    return path != nullptr ? path : INNERGLOW_MODULE_PATH;
}

struct Step {
    const char *name;
    void (*run)(FuzzRun &run);
};

// Frames and the setup commands come up most often; the table is indexed by
// one input byte's value modulo its size.
const Step kSteps[] = {
    {"Frame", StepFrame},
    {"Frame", StepFrame},
    {"Frame", StepFrame},
    {"GlobalSetup", StepGlobalSetup},
    {"GlobalSetup", StepGlobalSetup},
    {"ParamsSetup", StepParamsSetup},
    {"ParamsSetup", StepParamsSetup},
    {"GlobalSetdown", StepGlobalSetdown},
    {"About", StepAbout},
    {"Other", StepOtherCommand},
    {"NullRecords", StepNullRecords},
    {"Registration", StepRegistration},
    {"Localize", StepLocalize},
    {"FailNewHandle", StepFailNewHandle},
    {"FailAddParam", StepFailAddParam},
    {"FailStringTable", StepFailStringTable},
    {"MissingCallbacks", StepMissingCallbacks},
};

void EndInstance(FuzzRun &run) {
    if (run.host->context.globalData != nullptr) {
        run.trace += " end:";
        StepGlobalSetdown(run);
        CheckHostState(run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Kept loaded for the life of the process; see the comment at the top.
    static minihost::Host keeper;
    std::string error;
    if (!minihost::LoadModule(keeper, ModulePath(), &error)) {
        std::fprintf(stderr, "fuzz_filtermain: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    auto host = std::make_unique<minihost::Host>();
    std::string error;
    if (!minihost::LoadModule(*host, ModulePath(), &error)) {
        std::fprintf(stderr, "fuzz_filtermain: %s\n", error.c_str());
        std::abort();
    }
    FuzzRun run;
    run.host = host.get();
    run.data = &data;
    for (int i = 0; i < kMaxSteps && data.remaining_bytes() > 0; ++i) {
        const Step &step =
            kSteps[data.ConsumeIntegral<uint8_t>() % (sizeof kSteps / sizeof kSteps[0])];
        run.trace += std::string(i == 0 ? "" : " ") + step.name;
        step.run(run);
        CheckHostState(run);
    }
    EndInstance(run);
    // What is still live now is what repeated GlobalSetups left behind;
    // CheckHostState has counted it, and unloading frees it.
    minihost::UnloadModule(*host);
    return 0;
}
