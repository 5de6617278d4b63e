// How a run is laid out on workers and cores.
#include "tool/run_shape.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>

#include "tool/frame_runner.h"
#include "tool/memory_budget.h"

int32_t Cores() {
    static const int32_t cores = minihost::UsableCpus();
    return cores;
}

namespace {

// Each worker holds up to two files open at once (its input, or its
// temporary output and that output's folder: the input is closed once
// decoded), beside the standard streams and a few the libraries may open:
// workers beyond what the open-file limit allows would fail frames that one
// worker renders.
int64_t WorkersTheFileLimitAllows() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX;
    return std::max<int64_t>(1, (int64_t(limit.rlim_cur) - 8) / 2);
}

}  // namespace

int32_t WorkerCount(const ToolOptions &options, size_t frames) {
    int64_t workers = options.jobs > 0 ? options.jobs : Cores();
    workers = std::min<int64_t>(workers, WorkersTheFileLimitAllows());
    return int32_t(std::max<int64_t>(1, std::min<int64_t>(workers, int64_t(frames))));
}

RunShape ShapeTheBudgetAllows(minihost::Host &host, const ToolOptions &options,
                              const std::string &firstInput, int32_t wanted) {
    FrameSize size;
    bool known = wanted > 1 && ReadFrameSize(host, options, firstInput, &size);
    for (int32_t frames = wanted; frames > 1; --frames) {
        int32_t threads = std::max(1, Cores() / frames);
        if (!known || EstimateFrameBytes(options, size.width, size.height, size.output,
                                         size.decodeBytes, threads) *
                              uint64_t(frames) <=
                          options.memoryBudgetBytes)
            return RunShape{frames, threads};
    }
    return RunShape{1, Cores()};
}

int32_t MostThreadsOfARun(const ToolOptions &options) {
    return 1 + std::max(Cores(), options.jobs);
}
