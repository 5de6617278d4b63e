// The plans of a numbered input: plate.%04d.png with --frames.
#ifndef INNERGLOW_TOOL_NUMBERED_FRAMES_H
#define INNERGLOW_TOOL_NUMBERED_FRAMES_H

#include <string>
#include <vector>

#include "tool/options.h"
#include "tool/frame_plan.h"

// Whether the command line names numbered frames: an input or the output
// with a frame pattern, or --frames.
bool AsksForNumberedFrames(const ToolOptions &options);

// Plans the range of a numbered command line into plans (its frames are
// planned one by one by NumberedFramePlan). Touches nothing; false with a
// message on a usage error (a pattern without --frames among them: the
// range is never guessed from the files there, which would hide a missing
// frame).
bool PlanNumberedFrames(const ToolOptions &options, FramePlans *plans, std::string *message);

// The plan of the range's frame at index (from 0): the input pattern's frame
// to the output pattern's, or into the output folder under the input frame's
// name, or, for a range of one frame, to the output file.
FramePlan NumberedFramePlan(const FramePlans &plans, size_t index);

#endif
