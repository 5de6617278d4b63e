// --verify: whether every output of a command line is there and complete,
// checked without rendering, as a render farm checks a shot once its tasks
// have ended, whatever the scheduler remembers of them.
#ifndef INNERGLOW_TOOL_VERIFY_H
#define INNERGLOW_TOOL_VERIFY_H

#include <string>
#include <vector>

#include "tool/options.h"
#include "tool/output_plan.h"

// The outputs to check: those the command line would write when it names
// its inputs, or else -o itself, a pattern taking the frames of --frames.
struct VerifiedOutputs {
    FramePlans plans;                      // the command line's outputs
    const ToolOptions *pattern = nullptr;  // or -o's pattern, when no input is named
};

// Plans them; false with a message on a usage error. The outputs refer to
// options, which must outlive them.
bool PlanVerifiedOutputs(const ToolOptions &options, VerifiedOutputs *outputs,
                         std::string *message);

// Lists on standard output each output missing or not a complete file (the
// first ones one by one, then a count of the rest), and a summary; returns
// the number of such outputs.
int64_t VerifyOutputs(const VerifiedOutputs &outputs);

#endif
