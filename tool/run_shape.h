// How a run is laid out: how many frames at once, and the cores of each.
#ifndef INNERGLOW_TOOL_RUN_SHAPE_H
#define INNERGLOW_TOOL_RUN_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "minihost/minihost.h"
#include "tool/options.h"

// The cores this process may use, read once: the count costs a few file
// reads, and a run asks it often.
int32_t Cores();

// The workers a run of frames wants: --jobs, else one per core, no more
// than the open-file limit allows nor than there are frames, at least one.
int32_t WorkerCount(const ToolOptions &options, size_t frames);

// How the run is laid out: frames at once, and threads for each.
struct RunShape {
    int32_t frames;
    int32_t threads;
};

// How many frames the budget lets run at once, judged by the first frame
// (a sequence's frames are mostly of one size): the most, up to wanted,
// whose estimates on their shares of the cores fit in it together. A frame
// that runs alone has every core, and takes as many of them as its own
// estimate leaves room for (ThreadsWithinBudget), so whether it fits never
// depends on the number of cores or jobs.
RunShape ShapeTheBudgetAllows(minihost::Host &host, const ToolOptions &options,
                              const std::string &firstInput, int32_t wanted);

// The most threads a run of these options has at once, its first thread
// included: one per usable CPU, or one per job where more jobs are asked for.
int32_t MostThreadsOfARun(const ToolOptions &options);

#endif
