// Which output each input goes to, and the outputs' folders checked before
// a run.
#ifndef INNERGLOW_TOOL_OUTPUT_PLAN_H
#define INNERGLOW_TOOL_OUTPUT_PLAN_H

#include <cstddef>
#include <string>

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

#endif
