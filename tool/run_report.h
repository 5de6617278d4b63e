// The lines a run prints about its frames: each frame's failure, notice or
// matte origin and its line on the progress bar, and the run's closing
// lines.
#ifndef INNERGLOW_TOOL_RUN_REPORT_H
#define INNERGLOW_TOOL_RUN_REPORT_H

#include <cstdint>
#include <string>

#include "tool/frame_plan.h"
#include "tool/frame_runner.h"
#include "tool/options.h"
#include "tool/progress.h"

// What a run's reports came to, for its summary; missing frames past the
// first ones listed are counted only.
struct RunTally {
    int written = 0;
    int kept = 0;
    int failed = 0;
    int64_t missing = 0;
};

// A frame as its lines name it: "frame N" in a numbered range, else its
// output.
std::string FrameLabel(const FramePlan &plan);

// Prints what one frame's report says and counts it in tally. In a
// sequence the matte's origin line names the output.
void PrintReport(ProgressBar *bar, RunTally *tally, const ToolOptions &options, bool sequence,
                 const FramePlan &plan, const FrameReport &report);

// The run's closing lines: how many missing frames went unlisted, and in
// the lines style the summary.
void FinishRun(ProgressBar *bar, const RunTally &tally);

#endif
