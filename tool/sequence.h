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

// One input: -o is the file, or a folder that receives the input's name.
// Several: -o is a folder receiving each input's name. Touches nothing;
// false with a message on a usage error.
bool PlanFrames(const ToolOptions &options, std::vector<FramePlan> *plans, std::string *message);

// Makes the output folder of several inputs when it is missing; false with
// a message when it cannot.
bool PrepareOutputFolder(const ToolOptions &options, std::string *message);

// Renders every planned frame, several at once (--jobs), with host, set
// up already, as the first worker's and more hosts opened from modulePath
// for the others; a failed frame is reported on standard error and the
// others still run. Reports come in the frames' order. When the run had
// other hosts, host's complaints so far and then theirs are added to
// complaints. Returns the number of failed frames.
int RunFrames(minihost::Host &host, const std::string &modulePath, const ToolOptions &options,
              const std::vector<FramePlan> &plans, std::vector<std::string> *complaints);

#endif
