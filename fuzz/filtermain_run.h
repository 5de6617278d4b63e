// One run of fuzz_filtermain: a fresh host instance driven through a
// sequence of steps decoded from the input, and the expectations every step
// is held to.
#ifndef INNERGLOW_FUZZ_FILTERMAIN_RUN_H
#define INNERGLOW_FUZZ_FILTERMAIN_RUN_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "minihost/inspection.h"

struct FuzzRun {
    minihost::Host *host = nullptr;
    FuzzedDataProvider *data = nullptr;
    // Handles (and open string tables) the module should hold now: one per
    // successful GlobalSetup not yet set down, including those a repeated
    // GlobalSetup left behind, which the module can no longer reach.
    int32_t expectedLive = 0;
    std::string trace;  // the steps so far, for the report of a finding
};

// Reports a finding with the steps that led to it and stops the process.
[[noreturn]] void FailRun(const FuzzRun &run, const std::string &what);

// After every step: the host saw no misuse, and the module holds exactly
// the handles and tables its successful GlobalSetups account for.
void CheckHostState(const FuzzRun &run);

// The steps. Each decodes what it needs from run.data and checks its own
// results; CheckHostState runs after each.
void StepGlobalSetup(FuzzRun &run);
void StepGlobalSetdown(FuzzRun &run);
void StepParamsSetup(FuzzRun &run);
void StepAbout(FuzzRun &run);
void StepOtherCommand(FuzzRun &run);
void StepNullRecords(FuzzRun &run);
void StepRegistration(FuzzRun &run);
void StepLocalize(FuzzRun &run);
void StepFailNewHandle(FuzzRun &run);
void StepFailAddParam(FuzzRun &run);
void StepFailStringTable(FuzzRun &run);
void StepMissingCallbacks(FuzzRun &run);
void StepFrame(FuzzRun &run);

#endif
