// Which output each input goes to, and the run over all of them.
#ifndef INNERGLOW_TOOL_SEQUENCE_H
#define INNERGLOW_TOOL_SEQUENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "tool/frame_plan.h"
#include "tool/options.h"

// One input: -o is the file, or a folder that receives the input's name
// (an existing folder, or any path ending in a slash). Several: -o is a
// folder receiving each input's name. A pattern: the frames of --frames.
// Touches nothing; false with a message on a usage error. The plans may
// refer to options, which must outlive them.
bool PlanFrames(const ToolOptions &options, FramePlans *plans, std::string *message);

// The number of frames planned, and the plan of the one at index.
size_t PlanCount(const FramePlans &plans);
FramePlan PlanAt(const FramePlans &plans, size_t index);

// Checks that the first output to be written has a folder it can be made
// in (each frame's folder is made when that frame is written); with
// --skip-existing removes the stale temporary files killed runs left
// beside the outputs. False with a message when the folder will not do.
bool PrepareOutputs(const ToolOptions &options, const FramePlans &plans, std::string *message);

// The most threads a run of these options has at once, its first thread
// included: one per usable CPU, or one per job where more jobs are asked for.
int32_t MostThreadsOfARun(const ToolOptions &options);

// Renders every planned frame, several at once (--jobs), with host, set
// up already, as the first worker's and more hosts opened from modulePath
// for the others; a failed frame is reported on standard error and the
// others still run. Reports come in the frames' order. When the run had
// other hosts, host's complaints so far and then theirs are added to
// complaints. Returns the number of failed frames.
int RunFrames(minihost::Host &host, const std::string &modulePath, const ToolOptions &options,
              const FramePlans &plans, std::vector<std::string> *complaints);

#endif
