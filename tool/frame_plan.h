// The frames of a run: which input each reads and which output it writes.
#ifndef INNERGLOW_TOOL_FRAME_PLAN_H
#define INNERGLOW_TOOL_FRAME_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/options.h"

struct FramePlan {
    std::string input;
    std::string output;
    bool numbered = false;  // a frame of a pattern's range
    int64_t frame = 0;      // its number
};

// The inputs named on the command line, each planned at once; or a numbered
// range, whose frames are planned one by one as the run reaches them, so
// that a long range with long names holds no more than the frames in
// flight.
struct FramePlans {
    std::vector<FramePlan> listed;
    const ToolOptions *range = nullptr;  // the options naming the range, or null
    size_t count = 0;                    // the frames of the range
    bool intoFolder = false;             // its outputs go into the folder -o names
};

#endif
