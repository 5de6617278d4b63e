// Which output each input goes to, and the run over all of them.
#ifndef INNERGLOW_TOOL_SEQUENCE_H
#define INNERGLOW_TOOL_SEQUENCE_H

#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "tool/options.h"

struct FramePlan {
    std::string input;
    std::string output;
};

enum PlanOutcome { PlanOk, PlanUsageError, PlanFailed };

// One input: -o is the file, or a folder that receives the input's name.
// Several: -o is a folder (made when missing) receiving each input's name.
PlanOutcome PlanFrames(const ToolOptions &options, std::vector<FramePlan> *plans,
                       std::string *message);

// Renders every planned frame; a failed frame is reported on standard error
// and the others still run. Returns the number of failed frames.
int RunFrames(minihost::Host &host, const ToolOptions &options,
              const std::vector<FramePlan> &plans);

#endif
