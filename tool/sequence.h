// The run over the planned frames (tool/output_plan.h).
#ifndef INNERGLOW_TOOL_SEQUENCE_H
#define INNERGLOW_TOOL_SEQUENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "tool/frame_plan.h"
#include "tool/options.h"

// Renders every planned frame, several at once (--jobs), with host, set
// up already, as the first worker's and more hosts opened from modulePath
// for the others; a failed frame is reported on standard error and the
// others still run. Reports come in the frames' order. When the run had
// other hosts, host's complaints so far and then theirs are added to
// complaints. Returns the number of failed frames.
int RunFrames(minihost::Host &host, const std::string &modulePath, const ToolOptions &options,
              const FramePlans &plans, std::vector<std::string> *complaints);

#endif
