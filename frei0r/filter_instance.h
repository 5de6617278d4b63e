// One frei0r instance: its own host with the module loaded and set up, its
// settings, and the buffers its frames reuse. Several instances live and run
// at once in one process (one per filter in an ffmpeg graph, one per render
// thread in MLT); each serializes its own calls, since MLT may call update
// on one instance from several threads.
#ifndef INNERGLOW_FREI0R_FILTER_INSTANCE_H
#define INNERGLOW_FREI0R_FILTER_INSTANCE_H

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "frei0r/filter_params.h"
#include "minihost/minihost.h"
#include "session/frame_pipeline.h"

// One update as it came, for telling the bands of one frame from frames.
struct UpdateTrace {
    uintptr_t in = 0;
    uintptr_t out = 0;
    std::thread::id thread;
};

struct FilterInstance {
    std::mutex lock;
    uint32_t width = 0;
    uint32_t height = 0;
    minihost::HostPtr host = minihost::NewHost();
    DeclaredEffect declared;
    FilterSettings settings;
    FrameStorage storage;  // kept from frame to frame
    bool passThroughReported = false;
    UpdateTrace lastUpdate;
};

// A new instance for frames of width x height, or null when the module
// cannot be loaded or set up; the reason goes to standard error once per
// process (MLT tries again on every frame).
FilterInstance *ConstructInstance(uint32_t width, uint32_t height);

// GlobalSetdown, unload, and the host's complaints about the module, if
// any, on standard error.
void DestroyInstance(FilterInstance *instance);

void SetInstanceParam(FilterInstance &instance, int32_t index, const void *value);
void GetInstanceParam(FilterInstance &instance, int32_t index, void *value);

// The frame in with the glow laid over it into out (which may be in). A
// frame the effect cannot render passes through unchanged, and the first
// such frame of the instance is reported on standard error. Frames that are
// bands of a larger one (MLT's threads property) are rendered as frames of
// their own, which is wrong, and reported once per process.
void UpdateInstance(FilterInstance &instance, const uint32_t *in, uint32_t *out);

#endif
