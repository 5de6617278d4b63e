// One frame through the effect: read the input, render, composite or keep
// the matte, write the output.
#ifndef INNERGLOW_TOOL_FRAME_RUNNER_H
#define INNERGLOW_TOOL_FRAME_RUNNER_H

#include <cstdint>
#include <memory>
#include <string>

#include "minihost/frame_memory.h"
#include "minihost/minihost.h"
#include "session/glow_frame.h"
#include "tool/options.h"
#include "png/png_encode.h"

struct FrameReport {
    bool ok = false;
    bool skipped = false;    // the output was there already (--skip-existing)
    bool missing = false;    // a numbered frame whose input is not there
    double seconds = 0;      // how long the frame took
    std::string failedPath;  // the file the failure is about (input or output)
    std::string reason;      // one line, without the file name
    int32_t originX = 0;     // the layer's place in the module's output
    int32_t originY = 0;
    std::string notice;  // one line about the written file (a sample type it cannot hold)
};

// Told the bytes a frame will hold, from its header, before any pixel
// storage is made; may wait until that much memory is free.
struct FrameAdmission {
    void (*admit)(void *self, uint64_t bytes) = nullptr;
    void *self = nullptr;
};

// What one worker keeps from frame to frame, so that a sequence allocates
// its frame buffers once: the layer the PNG is decoded into (the host's
// pixel layout, read by the module in place) and the encoder's bands. The
// module's output stays in the host's own storage.
struct FrameWorkspace {
    minihost::FrameBytes layer;
    PngEncoderBuffers encoder;
    minihost::FrameResult result;
    const BandRunner *runner = nullptr;  // the host's threads, where a frame's bands run
    int32_t threads = 1;                 // the most a frame runs on
    FrameAdmission admission;
};

// The bytes a frame of this size will hold at its peak, by the tool's own
// count: the decoded layer, the host's output and the module's working
// blocks for the output FrameSetup reported, and the encoder's bands in
// flight on `threads` threads for the image written (the composite, or with
// --matte the module's output) at the options' compression. Known from the
// header alone.
uint64_t EstimateFrameBytes(const ToolOptions &options, uint32_t width, uint32_t height,
                            const GlowGeometry &output, uint64_t decodeBytes, int32_t threads);

// What a frame's header tells before any pixel is read.
struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    GlowGeometry output;
    uint64_t decodeBytes = 0;
};

// The most threads, up to `most`, whose estimate of the frame fits the
// budget; 0 when it does not fit even on one. A frame that fits on one
// thread is rendered, whatever the number of cores: on fewer threads, fewer
// of its encoder's bands are in flight at once.
int32_t ThreadsWithinBudget(const ToolOptions &options, const FrameSize &size, int32_t most);

// Reads the size of inputPath's frame from its header and asks FrameSetup
// for its output; false for standard input or a file of no known size (a
// pipe, read once by the frame itself), when the header is unreadable, or
// when the glow does not fit the module's output.
bool ReadFrameSize(minihost::Host &host, const ToolOptions &options, const std::string &inputPath,
                   FrameSize *size);

// The storage a workspace and its host keep for the next frame, and its
// release when memory runs short.
uint64_t KeptFrameStorageBytes(const FrameWorkspace &workspace, const minihost::Host &host);
void ReleaseFrameStorage(FrameWorkspace *workspace, minihost::Host &host);

// A band runner on the host's own worker threads (its options' thread
// count), where the host also runs its callbacks.
BandRunner HostBandRunner(minihost::Host &host);

// Renders inputPath with the parameters already in the host's slots and
// writes outputPath. Nothing is written when any step fails.
FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, FrameWorkspace *workspace,
                     const std::string &inputPath, const std::string &outputPath);

#endif
